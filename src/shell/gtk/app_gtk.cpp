// The shell on GTK 3 and WebKitGTK 4.1: the event loop, the windows with their web views, the
// asset scheme, the page's message channel and the deliveries back to the page.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/builtin_plugins.hpp"
#include "shell/gtk/gl_policy.hpp"
#include "shell/invoke_key.hpp"

namespace tarnel::shell {

namespace {

// The application's icon, compiled in so that the window shows it wherever the program runs.
constexpr unsigned char kWindowIconPng[] = {
#include "shell/window_icon.inc"
};

void set_window_icon(GtkWindow* window) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, kWindowIconPng, sizeof kWindowIconPng, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

constexpr const char* kScheme = "app";
constexpr std::string_view kAppOrigin = "app://localhost";
constexpr const char* kMessageHandler = "tarnel";
constexpr std::size_t kHeldReplies = 256;

// A string value for the page, taking `text` without a copy. Event texts are UTF-8 already;
// anything else is mended rather than dropped, since GVariant strings must be valid UTF-8 (and
// the check refuses a NUL inside, so the text is a whole serialized string).
GVariant* utf8_variant(std::string text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return g_variant_new_take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  }
  auto* owned = new std::string(std::move(text));
  owned->push_back('\0');
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->data(), owned->size(), TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

// The reply of one page message with the JavaScript context of the message's value. The answer
// is built in that context: a value made in a context of the shell's own lives in another heap of
// the engine, and handed to the page's reply it is freed by the wrong one, so that the process
// aborts sooner or later in the engine's allocator. Moves only; both are let go on the UI thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCValue* message)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
  PendingReply(PendingReply&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}
  PendingReply& operator=(PendingReply&& other) noexcept {
    std::swap(reply_, other.reply_);
    std::swap(context_, other.context_);
    return *this;
  }
  ~PendingReply() {
    if (reply_ == nullptr) return;
    if (g_main_context_is_owner(nullptr)) {
      release(reply_, context_);
      return;
    }
    // An answer dropped on a worker thread: the engine's objects are touched on the UI thread only.
    auto* held = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply_, context_);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::pair<WebKitScriptMessageReply*, JSCContext*>> owned(
              static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data));
          release(owned->first, owned->second);
          return G_SOURCE_REMOVE;
        },
        held, nullptr);
  }

  // UI thread, once.
  void answer(const std::string& text) {
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

bool is_app_uri(std::string_view uri) {
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) && uri[kAppOrigin.size()] == '/';
}

std::string page_uri(std::string_view page) {
  std::string uri(kAppOrigin);
  if (!page.starts_with('/')) uri += '/';
  uri += page;
  return uri;
}

void invoke_on_ui(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `work` on the UI thread once `delay` has passed.
void invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> work) {
  if (delay.count() <= 0) {
    invoke_on_ui(std::move(work));
    return;
  }
  auto* boxed = new std::function<void()>(std::move(work));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GdkWindowEdge to_gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// "Ctrl+Shift+," -> "<Control><Shift>comma"; empty when the text names no key.
std::string gtk_accelerator(std::string_view text) {
  std::string out;
  std::string key;
  std::size_t start = 0;
  while (start <= text.size()) {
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
  if (key.empty()) return {};
  if (key.size() == 1) {
    guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(g_ascii_tolower(key[0])));
    const char* name = gdk_keyval_name(keyval);
    if (name == nullptr) return {};
    key = name;
  }
  return out + key;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(App::Impl& app, WindowSpec spec) : app_(app), spec_(std::move(spec)) {}
  ~GtkShellWindow() override {
    if (last_press_ != nullptr) gdk_event_free(last_press_);
  }

  Result<void> create(WebKitWebContext* context, bool automation);
  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return window_; }
  // Calls the bridge's delivery with `events` as its argument and calls `done` once the page ran
  // it (or could not). The function's source is the same every time, so the page compiles it
  // once; the events travel as a string value, never as script source.
  void deliver_events(std::string events, std::function<void()> done) {
    if (view_ == nullptr) {
      done();
      return;
    }
    static constexpr std::string_view kBody = "window.__TARNEL__ && window.__TARNEL__.__deliver(events);";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "events", utf8_variant(std::move(events)));
    // The view only reads the arguments and never takes their floating reference: held here and
    // let go after the call, or every batch would stay in memory for good.
    GVariant* held = g_variant_ref_sink(g_variant_dict_end(&arguments));
    auto* boxed = new std::function<void()>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, kBody.data(), static_cast<gssize>(kBody.size()), held, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
          GError* error = nullptr;
          if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                                     &error)) {
            g_object_unref(value);
          }
          g_clear_error(&error);
          (*finished)();
        },
        boxed);
    g_variant_unref(held);
  }

  const std::string& label() const override { return spec_.label; }
  void show() override {
    if (window_ != nullptr) gtk_widget_show_all(window_);
  }
  void unminimize() override {
    if (window_ != nullptr) gtk_window_deiconify(GTK_WINDOW(window_));
  }
  void set_focus() override {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  }
  void minimize() override {
    if (window_ != nullptr) gtk_window_iconify(GTK_WINDOW(window_));
  }
  void toggle_maximize() override {
    if (window_ == nullptr) return;
    if (is_maximized()) gtk_window_unmaximize(GTK_WINDOW(window_));
    else gtk_window_maximize(GTK_WINDOW(window_));
  }
  bool is_maximized() const override { return window_ != nullptr && gtk_window_is_maximized(GTK_WINDOW(window_)); }
  bool is_decorated() const override { return window_ != nullptr && gtk_window_get_decorated(GTK_WINDOW(window_)); }
  std::string title() const override { return spec_.title; }
  std::pair<int, int> inner_size() const override {
    int width = 0, height = 0;
    if (window_ != nullptr) gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {width, height};
  }
  void close() override {
    if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
  }
  Result<void> start_dragging() override {
    TARNEL_TRY(press, held_press());
    gtk_window_begin_move_drag(GTK_WINDOW(window_), press->button, static_cast<gint>(press->x_root),
                               static_cast<gint>(press->y_root), press->time);
    release_in_page(press);
    return {};
  }
  Result<void> start_resize_dragging(ResizeEdge edge) override {
    if (!spec_.resizable) return std::unexpected(std::string("window is not resizable"));
    TARNEL_TRY(press, held_press());
    gtk_window_begin_resize_drag(GTK_WINDOW(window_), to_gdk_edge(edge), press->button,
                                 static_cast<gint>(press->x_root), static_cast<gint>(press->y_root), press->time);
    release_in_page(press);
    return {};
  }

 private:
  // The window manager holds the pointer for the rest of a move or resize and gets the button's
  // release; without one of its own the page would take the button as still down and lose its
  // next click, so the view gets the release now.
  void release_in_page(const GdkEventButton* press) {
    GdkEvent* release = gdk_event_copy(reinterpret_cast<const GdkEvent*>(press));
    release->button.type = GDK_BUTTON_RELEASE;
    release->button.send_event = TRUE;
    if (press->button >= 1 && press->button <= 5) {
      release->button.state |= static_cast<guint>(GDK_BUTTON1_MASK) << (press->button - 1);
    }
    gtk_widget_event(GTK_WIDGET(view_), release);
    gdk_event_free(release);
  }

  // The press of the pointer button that is still down: a drag starts from the real event.
  Result<GdkEventButton*> held_press() const {
    if (window_ == nullptr || last_press_ == nullptr || !button_down_) {
      return std::unexpected(std::string("no pointer button is pressed"));
    }
    return &last_press_->button;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<GtkShellWindow*>(self);
    if (window->last_press_ != nullptr) gdk_event_free(window->last_press_);
    window->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    window->button_down_ = true;
    return FALSE;
  }
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->button_down_ = false;
    return FALSE;
  }
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);

  App::Impl& app_;
  WindowSpec spec_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkEvent* last_press_ = nullptr;
  bool button_down_ = false;
};

// ---------------------------------------------------------------------------------------------

struct AppBuilder::Parts {
  std::vector<std::string> arguments;
  std::string key = make_invoke_key();
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  InvokeHandler handler;
  MenuBuilder menu_builder;
  std::vector<MenuListener> menu_listeners;
  EventHub events;
};

struct App::Impl {
  App* self = nullptr;
  std::unique_ptr<AppBuilder::Parts> parts;
  ShellContext context;
  std::unique_ptr<Router> router;
  std::unique_ptr<AssetServer> assets;
  ResourceTable resources;
  ExitHooks exit_hooks;
  Menu menu;
  GtkAccelGroup* accelerators = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool automation = false;
  // Test-hook builds: a script of the test's own run in the main window's page once it loaded
  // (`--page-script=FILE`), so a test can drive the page without automation attached.
  std::string page_script;
  bool windows_created = false;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows;

  // Replies of messages that are never answered (wrong key, other content): held so the sender
  // waits for good; beyond kHeldReplies the oldest is let go.
  std::deque<WebKitScriptMessageReply*> unanswered;
  // Answers from any thread, sent from the UI thread in one pass per main-loop iteration.
  std::mutex replies_mutex;
  std::vector<std::pair<PendingReply, std::string>> replies;
  bool replies_pending = false;

  void hold_unanswered(WebKitScriptMessageReply* reply);
  void send_reply(PendingReply reply, std::string text);
  void flush_replies();
  // UI thread.
  void return_reply(PendingReply reply, const std::string& text);
  Result<void> create_windows();
  void install_accelerators();
  void window_gone(const std::string& label);
  [[noreturn]] void end(int code);
  GtkShellWindow* main_window() {
    auto it = windows.find("main");
    return it == windows.end() ? nullptr : it->second.get();
  }
};

void App::Impl::hold_unanswered(WebKitScriptMessageReply* reply) {
  unanswered.push_back(webkit_script_message_reply_ref(reply));
  if (unanswered.size() > kHeldReplies) {
    webkit_script_message_reply_unref(unanswered.front());
    unanswered.pop_front();
  }
}

void App::Impl::send_reply(PendingReply reply, std::string text) {
  bool at_once = false;
  {
    std::lock_guard lock(replies_mutex);
    // An answer on the UI thread goes at once, unless answers or events are waiting: then it
    // follows them in the next pass, where the events go first, in one batch for all.
    at_once = g_main_context_is_owner(nullptr) && replies.empty() && !parts->events.has_queued();
    if (!at_once) {
      replies.emplace_back(std::move(reply), std::move(text));
      if (replies_pending) return;
      replies_pending = true;
    }
  }
  if (at_once) {
    return_reply(std::move(reply), text);
    return;
  }
  // Answers of worker threads that arrive meanwhile go out in the same pass.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        static_cast<App::Impl*>(data)->flush_replies();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void App::Impl::flush_replies() {
  std::vector<std::pair<PendingReply, std::string>> ready;
  {
    std::lock_guard lock(replies_mutex);
    ready.swap(replies);
    replies_pending = false;
  }
  for (auto& [reply, text] : ready) return_reply(std::move(reply), text);
}

void App::Impl::return_reply(PendingReply reply, const std::string& text) {
  // Events the command sent before it answered are still queued for the next frame.
  parts->events.flush_before_answer();
  reply.answer(text);
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_.window_gone(window->spec_.label);
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri == nullptr ? "" : uri;
  // The window shows the application's own pages only; an empty page is harmless.
  if (is_app_uri(target) || target == "about:blank") return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document listens to nothing yet.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShellWindow*>(self)->app_.parts->events.forget_listeners();
}

gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  App::Impl* app = &window->app_;
  if (window->view_ == nullptr || !jsc_value_is_string(value)) {
    app->hold_unanswered(reply);
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text == nullptr ? "" : text;
  g_free(text);
  // The origin is the web view's, never what the message says.
  const char* uri = webkit_web_view_get_uri(window->view_);
  std::string_view page = uri == nullptr ? "" : uri;
  bool local = is_app_uri(page);
  auto pending = std::make_shared<PendingReply>(reply, value);
  bool taken = app->router->receive(message, local ? kAppOrigin : page, local, window->spec_.label,
                                    [app, pending](Json, CommandResult answer) {
                                      app->send_reply(std::move(*pending), reply_text(answer));
                                    });
  if (!taken) app->hold_unanswered(reply);
  return TRUE;
}

Result<void> GtkShellWindow::create(WebKitWebContext* context, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string script = bridge_script(app_.parts->key, kMessageHandler);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
#ifdef TARNEL_TEST_HOOKS
  if (!app_.page_script.empty() && spec_.label == "main") {
    WebKitUserScript* test_script =
        webkit_user_script_new(app_.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, test_script);
    webkit_user_script_unref(test_script);
  }
#endif
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr)) {
    g_object_unref(content);
    return std::unexpected(std::string("cannot register the page's message handler"));
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  apply_acceleration_policy(settings);

  GObject* view = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, "settings", settings,
                                                     "is-controlled-by-automation", automation ? TRUE : FALSE,
                                                     nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (view == nullptr) return std::unexpected(std::string("cannot create the web view"));
  view_ = WEBKIT_WEB_VIEW(view);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window_ == nullptr) return std::unexpected(std::string("cannot create the window"));
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec_.title.c_str());
  set_window_icon(window);
  gtk_window_set_default_size(window, spec_.width, spec_.height);
  gtk_window_set_decorated(window, spec_.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, spec_.resizable ? TRUE : FALSE);
  if (spec_.min_width > 0 || spec_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec_.min_width;
    hints.min_height = spec_.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (app_.accelerators != nullptr) gtk_window_add_accel_group(window, app_.accelerators);

  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, page_uri(spec_.url).c_str());
  if (spec_.visible) {
    gtk_widget_show_all(window_);
    if (spec_.focus) gtk_window_present(window);
  } else {
    gtk_widget_show(GTK_WIDGET(view_));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = app->assets->serve(path == nullptr ? "/" : path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

#ifdef TARNEL_TEST_HOOKS
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  if (!app->windows_created) {
    if (auto created = app->create_windows(); !created) return nullptr;
  }
  GtkShellWindow* main = app->main_window();
  return main == nullptr ? nullptr : main->view();
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context.info.name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), app);
}
#endif

}  // namespace

Result<void> App::Impl::create_windows() {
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
  for (const auto& [name, window] : windows) {
    if (window->view() != nullptr) return;
  }
  gtk_main_quit();
}

void App::Impl::end(int code) {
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

// ---------------------------------------------------------------------------------------------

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

void AppBuilder::add_state(std::type_index type, std::shared_ptr<void> state) {
  if (!parts_->states.emplace(type, std::move(state)).second) {
    std::fprintf(stderr, "state of type %s is managed twice\n", type.name());
    std::abort();
  }
}

Result<std::unique_ptr<App>> AppBuilder::build(ShellContext context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("failed to initialize GTK: cannot open display"));

  auto impl = std::make_unique<App::Impl>();
  impl->parts = std::move(parts_);
  parts_ = std::make_unique<Parts>();
  impl->context = std::move(context);
  Parts& parts = *impl->parts;
#ifdef TARNEL_TEST_HOOKS
  constexpr std::string_view kPageScript = "--page-script=";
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
  parts.events.connect(invoke_on_ui_after, [raw](std::string events, std::function<void()> done) {
    if (GtkShellWindow* main = raw->main_window()) main->deliver_events(std::move(events), std::move(done));
    else done();
  });
  impl->router->add_plugin("app", app_plugin_commands(impl->context.info));
  impl->router->add_plugin("event", event_plugin_commands(parts.events));
  impl->router->add_plugin("window", window_plugin_commands([raw]() -> Window* {
                             GtkShellWindow* main = raw->main_window();
                             return main != nullptr && main->view() != nullptr ? main : nullptr;
                           }));
  impl->router->add_plugin("resources", resources_plugin_commands(impl->resources));

  // The web context and its asset scheme exist before any plugin runs.
  std::string data_dir = impl->context.web_data_directory.string();
  std::string cache_dir = (impl->context.web_data_directory / "cache").string();
  WebKitWebsiteDataManager* data = data_dir.empty()
                                       ? webkit_website_data_manager_new_ephemeral()
                                       : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                         "base-cache-directory", cache_dir.c_str(),
                                                                         nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(impl->web_context, kScheme, serve_asset, raw, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
#ifdef TARNEL_TEST_HOOKS
  if (impl->automation) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(automation_started), raw);
  }
#endif

  std::unique_ptr<App> app(new App(std::move(impl)));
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

// ---------------------------------------------------------------------------------------------

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }
App::~App() = default;

void App::run() {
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
  impl_->end(0);
}

void* App::find_state(std::type_index type) {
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
  if (it == impl_->windows.end() || it->second->view() == nullptr) return nullptr;
  return it->second.get();
}
const std::vector<std::string>& App::arguments() const { return impl_->parts->arguments; }
void App::on_exit(std::function<void()> hook) { impl_->exit_hooks.add(std::move(hook)); }
void App::on_restart_failed(std::function<void()> hook) { impl_->exit_hooks.add_restart_failed(std::move(hook)); }
void App::exit(int code) { impl_->end(code); }

Result<void> App::restart() {
  auto restarted = impl_->exit_hooks.run_for_restart([this] { return start_again(); });
  if (!restarted) return restarted;
  impl_->end(0);
}

// Starts the same executable with the same arguments, detached.
Result<void> App::start_again() {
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
