#pragma once
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace tarnel {

// A value behind a mutex that becomes unusable when a holder leaves by an exception: whatever
// that holder was changing may be half done, so later callers are refused instead of reading it.
template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(Access&& other) noexcept
        : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
      other.owner_ = nullptr;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Access& operator=(Access&&) = delete;
    ~Access() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Access(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // nullopt when a previous holder failed while holding the lock.
  std::optional<Access> lock() {
    Access access(*this);
    if (poisoned_) return std::nullopt;
    return std::optional<Access>(std::move(access));
  }
  // The value even after a holder failed: only for parts that stay sound whatever a failed
  // holder did (a counter that is only ever incremented, say).
  Access lock_ignoring_poison() { return Access(*this); }
  bool poisoned() const { return poisoned_; }
  // Marks the value unusable from now on (as when a holder fails).
  void poison() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tarnel
