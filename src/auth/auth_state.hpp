#pragma once

namespace tarnel::auth {

// The pending device code of a sign-in in progress.
class AuthState {
 public:
  AuthState() = default;
  AuthState(const AuthState&) = delete;
  AuthState& operator=(const AuthState&) = delete;
  // Forgets a pending sign-in (used by remove_all_data).
  void clear() {}
};

}  // namespace tarnel::auth
