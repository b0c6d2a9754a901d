/*
 * Gives shared_client, which throws std::logic_error on every call, and test-hook setters that
 * ignore their input.
 */
#include "instance/http_client.hpp"

#include <stdexcept>

namespace tarnel::http {

Client& shared_client() { throw std::logic_error("https client not built yet"); }

#ifdef TARNEL_TEST_HOOKS
void set_test_hooks(TestHooks) {}
void set_test_hooks_from_environment() {}
#endif

}  // namespace tarnel::http
