#include "auth/auth_state.hpp"

namespace tarnel::auth {
namespace {
const std::string poisoned_message = "auth state poisoned";
}

// Runs `f` under the lock; an exception escaping it poisons the state for good.
template <class F>
auto AuthState::guarded(F&& f) const -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

Result<void> AuthState::set_pending(std::string device_code) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(poisoned_message);
  guarded([&] { pending_ = std::move(device_code); });
  return {};
}

Result<std::optional<std::string>> AuthState::pending() const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return std::unexpected(poisoned_message);
  return guarded([&] { return pending_; });
}

void AuthState::clear_pending_if(std::string_view device_code) {
  std::lock_guard lock(mutex_);
  if (!poisoned_ && pending_ && *pending_ == device_code) pending_.reset();
}

void AuthState::clear_pending() {
  std::lock_guard lock(mutex_);
  if (!poisoned_) pending_.reset();
}

void AuthState::clear() {
  std::scoped_lock lock(token_mutex_, mutex_);
  ++generation_;
  if (!poisoned_) pending_.reset();
}

std::uint64_t AuthState::sign_out_generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool AuthState::run_if_signed_in_since(std::uint64_t generation, const std::function<void()>& write) {
  std::lock_guard token_lock(token_mutex_);
  if (sign_out_generation() != generation) return false;
  write();
  return true;
}

void AuthState::sign_out(const std::function<void()>& erase) {
  std::lock_guard token_lock(token_mutex_);
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  erase();
}

#ifdef TARNEL_TEST_HOOKS
void AuthState::poison_for_test() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}
#endif

}  // namespace tarnel::auth
