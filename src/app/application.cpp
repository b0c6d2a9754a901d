/*
 * Fills one command table from every command group; the constructor hands each group the pieces it
 * needs (auth state, launch state, credential store, HTTP client, data directory or event sink).
 * Groups that fetch over the network get the forwarding handle defined here rather than the shared
 * client itself.
 */
#include "app/application.hpp"

#include "auth/commands.hpp"
#include "instance/commands.hpp"
#include "java/commands.hpp"
#include "launch/commands.hpp"
#include "app/platform_commands.hpp"
#include "app/session_store.hpp"
#include "app/store_commands.hpp"
#include "loader_installer/commands.hpp"

namespace tarnel {
namespace {

// Defers to the shared client, so that it is created on the first request, not at start-up.
class SharedClientHandle final : public http::Client {
 public:
  // Looks the shared client up on every call and keeps no pointer of its own.
  Result<http::Response> send(const http::Request& request) override {
    return http::shared_client().send(request);
  }
  Result<http::Response> send_streaming(
      const http::Request& request, const std::function<bool(std::string_view)>& sink) override {
    return http::shared_client().send_streaming(request, sink);
  }
};

}  // namespace

// `credentials` must not be null: the body dereferences it at once for several groups.
Application::Application(EventSink& events, std::unique_ptr<platform::CredentialStore> credentials,
                         const Environment& environment)
    : events_(events), credentials_(std::move(credentials)), http_(std::make_unique<SharedClientHandle>()) {
  register_platform_commands(table_, auth_state_, *credentials_, environment);
  register_store_commands(table_, environment.data_dir);
  auth::register_auth_commands(table_, auth_state_, *credentials_, *http_);
  register_session_commands(table_, *credentials_);
  instance::register_instance_commands(table_, *http_, environment.data_dir);
  java::register_java_commands(table_, *http_, java::JavaSearch{environment.java_home}, environment.data_dir);
  loader_installer::register_loader_commands(table_, environment.data_dir);
  // Only the reference to `events` is kept, so the sink must outlive this Application.
  launch::register_launch_commands(table_, launch_state_, events_);
}

}  // namespace tarnel
