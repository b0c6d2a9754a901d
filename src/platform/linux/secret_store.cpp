#include "platform/credentials.hpp"

namespace tarnel::platform {

std::unique_ptr<CredentialStore> make_system_credential_store(const std::string&) {
  return std::make_unique<MemoryCredentialStore>();
}

}  // namespace tarnel::platform
