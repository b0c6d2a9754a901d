// The application builder: collects the plugins, states and hooks, then makes the event loop,
// the router and the web context in `build`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace tarnel::shell {

#ifdef TARNEL_TEST_HOOKS
namespace {

// Answers the automation session's "create-web-view" with the main window's view. If the windows
// do not exist yet they are made here, and windows_created then keeps App::run's idle callback
// from making them again. Returns null when creation fails or there is no "main" window.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  if (!app->windows_created) {
    if (auto created = app->create_windows(); !created) return nullptr;
  }
  GtkShellWindow* main = app->main_window();
  return main == nullptr ? nullptr : main->view();
}

// Names the session after the application and routes its web-view requests to automation_view; the
// local reference to the info is dropped once it is handed to the session.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context.info.name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), app);
}

// Every request of the web view's own beyond loopback goes through the hooks' proxy, and the fakes'
// certificate is accepted for their names, so that no suite asks anything outside the machine.
Result<void> apply_web_test_hooks(WebKitWebContext* context, const WebTestHooks& hooks) {
  // An empty proxy string leaves the data manager's network settings alone. Otherwise every host
  // except the listed loopback names and ranges goes through the proxy; the null entry ends the
  // ignore list.
  if (!hooks.proxy.empty()) {
    const char* const loopback[] = {"localhost", "127.0.0.0/8", "::1", nullptr};
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(hooks.proxy.c_str(), loopback);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  // Without a certificate file no host exceptions are added and only the proxy applies.
  if (hooks.certificate_file.empty()) return {};
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(hooks.certificate_file.c_str(), &error);
  // On a read failure `error` is set; its message is copied into the result before the error is
  // freed.
  if (certificate == nullptr) {
    std::string message{"cannot read the web certificate "};
    message.append(hooks.certificate_file).append(": ").append(error->message);
    g_error_free(error);
    return std::unexpected(message);
  }
  // Every listed host accepts this one certificate; afterwards the local reference is released.
  for (const auto& host : hooks.hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  g_object_unref(certificate);
  return {};
}

}  // namespace
#endif

// Keeps every argument, argv[0] included; start_again later skips index 0 and puts the
// executable's path there.
AppBuilder::AppBuilder(int argc, char** argv) : parts_(std::make_unique<Parts>()) {
  for (int i = 0; i < argc; ++i) parts_->arguments.emplace_back(argv[i]);
}
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::menu(MenuBuilder builder) {
  parts_->menu_builder = std::move(builder);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuListener listener) {
  parts_->menu_listeners.push_back(std::move(listener));
  return *this;
}
EventSink& AppBuilder::events() { return parts_->events; }

// A type may be managed only once: a second registration of the same type_index aborts the process
// rather than replacing the first.
void AppBuilder::add_state(std::type_index type, std::shared_ptr<void> state) {
  if (!parts_->states.emplace(type, std::move(state)).second) {
    std::fprintf(stderr, "state of type %s is managed twice\n", type.name());
    std::abort();
  }
}

Result<std::unique_ptr<App>> AppBuilder::build(ShellContext context) {
  // Without a display the build fails before the parts are taken, so the builder still holds its
  // plugins and hooks.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("failed to initialize GTK: cannot open display"));

  // The builder's parts move into the application, and the fresh Parts left behind means a second
  // build starts from nothing.
  auto impl = std::make_unique<App::Impl>(std::move(parts_));
  parts_ = std::make_unique<Parts>();
  impl->context = std::move(context);
  Parts& parts = *impl->parts;
#ifdef TARNEL_TEST_HOOKS
  constexpr std::string_view kPageScript = "--page-script=";
  // "--automation" turns on WebKit automation; "--page-script=FILE" reads FILE whole, and an
  // unreadable or empty file fails the build.
  for (const auto& argument : parts.arguments) {
    if (argument == "--automation") impl->automation = true;
    if (argument.starts_with(kPageScript)) {
      std::ifstream file(argument.substr(kPageScript.size()), std::ios::binary);
      impl->page_script.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      if (impl->page_script.empty()) return std::unexpected("cannot read the page script of " + argument);
    }
  }
  // The plugins see the command line of a real start (deep links count the arguments).
  std::erase_if(parts.arguments, [&](const std::string& argument) {
    return argument == "--automation" || argument.starts_with(kPageScript);
  });
#endif

  // A failing menu builder fails the build; with no builder, accelerators are installed from the
  // menu as constructed.
  if (parts.menu_builder) {
    auto built = parts.menu_builder();
    if (!built) return std::unexpected("failed to build the application menu: " + built.error());
    impl->menu = std::move(*built);
  }
  impl->install_accelerators();

  impl->assets = std::make_unique<AssetServer>(impl->context.assets, impl->context.script_hashes,
                                               impl->context.content_security_policy);
  impl->router = std::make_unique<Router>(parts.key, impl->context.capability);
  impl->router->set_invoke_handler(parts.handler);
  for (auto name : builtin_plugin_names) impl->router->add_known_plugin(std::string(name));

  App::Impl* raw = impl.get();
  // The hub posts its flushes through invoke_on_ui_after. With no main window, `done` runs at once
  // so the hub does not keep counting a batch that reached no page.
  parts.events.connect(invoke_on_ui_after, [raw](std::string events, std::function<void()> done) {
    if (GtkShellWindow* main = raw->main_window()) main->deliver_events(std::move(events), std::move(done));
    else done();
  });
  impl->router->add_plugin("app", app_plugin_commands(impl->context.info));
  impl->router->add_plugin("event", event_plugin_commands(parts.events));
  // The window plugin sees the main window only while it has a view, so before creation or after
  // closing its commands get null.
  impl->router->add_plugin("window", window_plugin_commands([raw]() -> Window* {
                             GtkShellWindow* main = raw->main_window();
                             return main != nullptr && main->view() != nullptr ? main : nullptr;
                           }));
  impl->router->add_plugin("resources", resources_plugin_commands(impl->resources));

  // The web context and its asset scheme exist before any plugin runs.
  std::string data_dir = impl->context.web_data_directory.string();
  std::string cache_dir = (impl->context.web_data_directory / "cache").string();
  // An empty data directory gives an ephemeral data manager that keeps nothing on disk; otherwise
  // the cache goes to "cache" under the data directory.
  WebKitWebsiteDataManager* data = data_dir.empty()
                                       ? webkit_website_data_manager_new_ephemeral()
                                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                         "base-cache-directory", cache_dir.c_str(),
                                                                         nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme keeps the asset server by address; impl->assets lives as long as the Impl.
  register_asset_scheme(impl->web_context, *impl->assets);
#ifdef TARNEL_TEST_HOOKS
  if (impl->automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(automation_started), raw);
  }
  // A certificate that cannot be read fails the build after the web context exists.
  if (auto hooked = apply_web_test_hooks(impl->web_context, impl->context.web_test_hooks); !hooked) {
    return std::unexpected(hooked.error());
  }
#endif

  std::unique_ptr<App> app(new App(std::move(impl)));
  // Plugins are set up against the finished App in the order they were added, then their commands
  // are registered under their names. The first failing setup fails the build, and later plugins
  // are never set up.
  for (auto& plugin : parts.plugins) {
    if (auto ready = plugin->setup(*app); !ready) {
      return std::unexpected("failed to set up plugin " + std::string(plugin->name()) + ": " + ready.error());
    }
    CommandTable table;
    plugin->commands(table);
    raw->router->add_plugin(std::string(plugin->name()), std::move(table));
  }
  return app;
}

}  // namespace tarnel::shell
