/*
 * Implements AuthState's locking. The pending device code and the sign-out generation share one
 * Guarded State, and token_mutex_ keeps credential writes and sign-outs from interleaving. The
 * pending-code accessors fail or do nothing once the state is poisoned. The generation is still
 * read and raised through lock_ignoring_poison, so a sign-out cancels work already in flight even
 * then.
 */
#include "auth/auth_state.hpp"

namespace tarnel::auth {
namespace {
const std::string poisoned_message = "auth state poisoned";
}

Result<void> AuthState::set_pending(std::string device_code) {
  auto state = state_.lock();
  if (!state) return std::unexpected(poisoned_message);
  (*state)->pending = std::move(device_code);
  return {};
}

Result<std::optional<std::string>> AuthState::pending() const {
  auto state = state_.lock();
  if (!state) return std::unexpected(poisoned_message);
  return (*state)->pending;
}

void AuthState::clear_pending_if(std::string_view device_code) {
  auto state = state_.lock();
  if (state && (*state)->pending && *(*state)->pending == device_code) (*state)->pending.reset();
}

void AuthState::clear_pending() {
  if (auto state = state_.lock()) (*state)->pending.reset();
}

void AuthState::clear() {
  // token_mutex_ is taken before the state lock, in the same order as in sign_out, so a write
  // already inside run_if_signed_in_since finishes before the generation moves.
  std::lock_guard token_lock(token_mutex_);
  auto state = state_.lock_ignoring_poison();
  ++state->generation;
  if (!state_.poisoned()) state->pending.reset();
}

std::uint64_t AuthState::sign_out_generation() const { return state_.lock_ignoring_poison()->generation; }

bool AuthState::run_if_signed_in_since(std::uint64_t generation, const std::function<void()>& write) {
  std::lock_guard token_lock(token_mutex_);
  // The check and the write happen under one hold of token_mutex_, so no sign-out can fall between
  // them.
  if (sign_out_generation() != generation) return false;
  write();
  return true;
}

void AuthState::sign_out(const std::function<void()>& erase) {
  std::lock_guard token_lock(token_mutex_);
  ++state_.lock_ignoring_poison()->generation;
  erase();
}

#ifdef TARNEL_TEST_HOOKS
void AuthState::poison_for_test() { state_.poison(); }
#endif

}  // namespace tarnel::auth
