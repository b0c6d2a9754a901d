#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/guarded.hpp"

namespace tarnel::auth {

// The pending device code of a sign-in in progress, and the sign-out generation that keeps a
// request still in flight from writing a refresh token back after a sign-out.
class AuthState {
 public:
  AuthState() = default;
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;

  // Replaces any earlier pending code. Fails with "auth state poisoned".
  Result<void> set_pending(std::string device_code);
  // A copy of the pending code (nullopt when none). Fails with "auth state poisoned".
  Result<std::optional<std::string>> pending() const;
  // Clears the pending code only while it is still `device_code`: a newer sign-in keeps its own.
  void clear_pending_if(std::string_view device_code);
  // Forgets the pending code; does nothing once poisoned.
  void clear_pending();

  // Forgets a pending sign-in and counts a sign-out, so that refreshes begun earlier store
  // nothing (used by remove_all_data).
  void clear();

  std::uint64_t sign_out_generation() const;
  // Runs `write` while holding the token lock, only if no sign-out happened since `generation`.
  // Returns whether it ran.
  bool run_if_signed_in_since(std::uint64_t generation, const std::function<void()>& write);
  // Counts a sign-out and runs `erase` under the token lock, so a write racing with it either
  // finishes before the erase or is skipped.
  void sign_out(const std::function<void()>& erase);

#ifdef TARNEL_TEST_HOOKS
  // Marks the state poisoned for good, as when a holder of the lock failed midway.
  void poison_for_test();
#endif

 private:
  struct State {
    std::optional<std::string> pending;
    std::uint64_t generation = 0;
  };
  // A holder that fails midway poisons the pending code; the generation only ever grows, so
  // it is read and counted even then.
  mutable Guarded<State> state_;

  std::mutex token_mutex_;  // held around credential writes and sign-out erases
};

}  // namespace tarnel::auth
