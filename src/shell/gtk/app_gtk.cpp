// The running application on GTK 3: its windows, the menu's keyboard accelerators, the event
// loop, and the end of the process (exit and restart).
#include <gtk/gtk.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "shell/app.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace tarnel::shell {

namespace {

// "Ctrl+Shift+," -> "<Control><Shift>comma"; empty when the text names no key.
std::string gtk_accelerator(std::string_view text) {
  // Splits on '+', turning modifier names into GTK tags; the last other part is the key. The next
  // '+' is searched from one past the part's start, so a '+' key survives: "Ctrl++" splits into
  // "Ctrl" and "+", and gives "<Control>plus".
  std::string out;
  std::string key;
  std::size_t start = 0;
  while (start <= text.size()) {
    // At the end of the text the search starts at the end itself, so empty text yields one empty
    // part and the loop ends.
    auto plus = text.find('+', start == text.size() ? start : start + 1);
    if (plus == std::string_view::npos) plus = text.size();
    std::string part(text.substr(start, plus - start));
    start = plus + 1;
    if (part == "Ctrl" || part == "Control" || part == "CmdOrCtrl" || part == "CommandOrControl") {
      out += "<Control>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt" || part == "Option") {
      out += "<Alt>";
    } else if (part == "Super" || part == "Meta" || part == "Cmd" || part == "Command") {
      out += "<Super>";
    } else {
      key = part;
    }
    if (plus == text.size()) break;
  }
  // Text with only modifiers, such as "Ctrl+Shift", names no key.
  if (key.empty()) return {};
  // A one-character key is lowercased and turned into its keysym name ("," gives "comma"); longer
  // keys such as "F5" pass through as written.
  if (key.size() == 1) {
    guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(g_ascii_tolower(key[0])));
    const char* name = gdk_keyval_name(keyval);
    if (name == nullptr) return {};
    key = name;
  }
  return out + key;
}

}  // namespace

Result<void> App::Impl::create_windows() {
  // Set before creating, so automation_view and run skip creation even after a failure. Each
  // window enters the map under its label before create, and stays there if it fails. Automation
  // attaches only to "main", and the first failure stops the loop.
  windows_created = true;
  for (const auto& spec : context.windows) {
    auto window = std::make_unique<GtkShellWindow>(*this, spec);
    auto* raw = window.get();
    windows.insert_or_assign(spec.label, std::move(window));
    if (auto created = raw->create(web_context, automation && spec.label == "main"); !created) {
      return created;
    }
  }
  return {};
}

// Walks the menu tree children first. Only items with both an id and an accelerator that GTK
// parses to a nonzero key get a binding. Each binding owns a heap Target that the closure's
// destroy notifier frees; a triggered accelerator hands the item's id to every menu listener in
// order and reports the key as handled.
void App::Impl::install_accelerators() {
  accelerators = gtk_accel_group_new();
  struct Target {
    App::Impl* app;
    std::string id;
  };
  std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
      walk(item.children);
      if (item.accelerator.empty() || item.id.empty()) continue;
      std::string accel = gtk_accelerator(item.accelerator);
      guint key = 0;
      GdkModifierType mods{};
      if (accel.empty()) continue;
      gtk_accelerator_parse(accel.c_str(), &key, &mods);
      if (key == 0) continue;
      auto* target = new Target{this, item.id};
      GClosure* closure = g_cclosure_new(
          G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
            auto* t = static_cast<Target*>(data);
            for (const auto& listener : t->app->parts->menu_listeners) listener(t->id);
            return TRUE;
          }),
          target, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); });
      gtk_accel_group_connect(accelerators, key, mods, GTK_ACCEL_VISIBLE, closure);
    }
  };
  walk(menu.items);
}

void App::Impl::window_gone(const std::string& label) {
  // The window object stays until the process ends: answers still on their way look it up.
  (void)label;
  // Quits the main loop once no window has a view left; closed windows still count as entries but
  // not as open.
  for (const auto& [name, window] : windows) {
    if (window->view() != nullptr) return;
  }
  gtk_main_quit();
}

void App::Impl::end(int code) {
  // Exit hooks run first, and stdout and stderr are flushed by hand because _exit skips that.
  exit_hooks.run_for_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached tasks may still run on worker threads: end without running static destructors.
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check a sanitizer build runs at exit; run it here.
  __lsan_do_leak_check();
#endif
  _exit(code);
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }
App::~App() = default;

void App::run() {
  // Window creation and the setup hook are posted as an idle callback so they run inside gtk_main;
  // either failing ends the process with code 101.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<App*>(data);
        Impl& impl = *app->impl_;
        if (!impl.windows_created) {
          if (auto created = impl.create_windows(); !created) {
            std::cerr << "error while setting up the application: " << created.error() << std::endl;
            impl.end(101);
          }
        }
        if (impl.parts->setup) {
          if (auto done = impl.parts->setup(*app); !done) {
            std::cerr << "error while setting up the application: " << done.error() << std::endl;
            impl.end(101);
          }
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  // When the loop ends the process ends with code 0, so run never returns.
  impl_->end(0);
}

void* App::find_state(std::type_index type) {
  // An unmanaged type aborts the process instead of returning null.
  auto it = impl_->parts->states.find(type);
  if (it == impl_->parts->states.end()) {
    std::fprintf(stderr, "state of type %s is not managed\n", type.name());
    std::abort();
  }
  return it->second.get();
}

EventSink& App::events() { return impl_->parts->events; }
ResourceTable& App::resources() { return impl_->resources; }
void App::post_to_ui(std::function<void()> work) { invoke_on_ui(std::move(work)); }
Window* App::window(std::string_view label) {
  auto it = impl_->windows.find(label);
  // Closed windows stay in the map but are reported absent once their view is null.
  if (it == impl_->windows.end() || it->second->view() == nullptr) return nullptr;
  return it->second.get();
}
const std::vector<std::string>& App::arguments() const { return impl_->parts->arguments; }
void App::on_exit(std::function<void()> hook) { impl_->exit_hooks.add(std::move(hook)); }
void App::on_restart_failed(std::function<void()> hook) { impl_->exit_hooks.add_restart_failed(std::move(hook)); }
void App::exit(int code) { impl_->end(code); }

Result<void> App::restart() {
  // When run_for_restart reports failure, that error goes back to the caller and the process keeps
  // running; otherwise it ends with code 0.
  auto restarted = impl_->exit_hooks.run_for_restart([this] { return start_again(); });
  if (!restarted) return restarted;
  impl_->end(0);
}

// Starts the same executable with the same arguments, detached.
Result<void> App::start_again() {
  // The local copy's buffers stay alive until the spawn, and argv ends with the null entry that
  // g_spawn_async needs. If the link cannot be read, "/proc/self/exe" itself is run.
  std::vector<std::string> arguments = impl_->parts->arguments;
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i].data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program != nullptr) {
    // After an update replaced the executable, the link names the old, deleted file; the new
    // one sits at the same path.
    std::string_view link(program);
    constexpr std::string_view deleted = " (deleted)";
    // A link ending in " (deleted)" is cut by writing a terminator in place, so "/x/app (deleted)"
    // becomes "/x/app".
    if (link.ends_with(deleted)) program[link.size() - deleted.size()] = '\0';
    argv[0] = program;
  }
  gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_free(program);
  if (!started) {
    std::string cause = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("restart: " + cause);
  }
  return {};
}

}  // namespace tarnel::shell
