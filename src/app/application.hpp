#pragma once
#include <memory>

#include "auth/auth_state.hpp"
#include "core/command.hpp"
#include "core/events.hpp"
#include "app/environment.hpp"
#include "net/http_client.hpp"
#include "launch/launch_state.hpp"
#include "platform/credentials.hpp"

namespace tarnel {

// The long-lived objects of the back end: the two managed states, the credential store and
// the shared HTTPS client, with the table of the application's commands over them.
class Application {
 public:
  Application(EventSink& events, std::unique_ptr<platform::CredentialStore> credentials,
              const Environment& environment = {});
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const CommandTable& commands() const { return table_; }
  launch::LaunchState& launch_state() { return launch_state_; }
  auth::AuthState& auth_state() { return auth_state_; }
  platform::CredentialStore& credentials() { return *credentials_; }

 private:
  EventSink& events_;
  launch::LaunchState launch_state_;
  auth::AuthState auth_state_;
  std::unique_ptr<platform::CredentialStore> credentials_;
  std::unique_ptr<http::Client> http_;
  CommandTable table_;
};

}  // namespace tarnel
