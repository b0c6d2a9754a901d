/*
 * Builds and drives one shell window: create wraps a WebKit view in a GTK top-level window,
 * injects the bridge script into app pages and sends the page's messages to the app's router,
 * whose answers go back through the app's ReplyQueue. Events go the other way through
 * deliver_events, which calls one fixed JavaScript function with the batch as a string argument.
 * Presses on the view are remembered so that a drag can hand the real press to the window manager
 * and then give the page a release. on_destroy clears the widget pointers, so calls made
 * afterwards find no window.
 */
#include "shell/gtk/shell_window.hpp"

#include <memory>

#include "shell/bridge_script.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/gl_policy.hpp"
#include "shell/gtk/replies.hpp"

namespace tarnel::shell {

namespace {

// The application's icon, compiled in so that the window shows it wherever the program runs.
constexpr unsigned char kWindowIconPng[] = {
#include "shell/window_icon.inc"
};

// The pixbuf belongs to the loader and the window takes its own reference, so unreffing the loader
// afterwards is enough; a failed write or close leaves the window without an icon.
void set_window_icon(GtkWindow* window) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, kWindowIconPng, sizeof kWindowIconPng, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

// One name registers the handler, forms the signal detail and is passed to the bridge script, so
// the page posts to the handler that is listening.
constexpr const char* kMessageHandler = "tarnel";

// A string value for the page, taking `text` without a copy. Event texts are UTF-8 already;
// anything else is mended rather than dropped, since GVariant strings must be valid UTF-8 (and
// the check refuses a NUL inside, so the text is a whole serialized string).
GVariant* utf8_variant(std::string text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    // Invalid bytes go into a newly allocated repaired copy, which the variant takes over.
    return g_variant_new_take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  }
  // The copy gets a trailing NUL because a serialized GVariant string includes its terminator; the
  // destroy callback deletes the std::string once the variant lets go of the data.
  auto* owned = new std::string(std::move(text));
  owned->push_back('\0');
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->data(), owned->size(), TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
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
  // Reached only for a value outside the enum's eight cases.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

void GtkShellWindow::deliver_events(std::string events, std::function<void()> done) {
  // With no view (never created or already destroyed) the batch is dropped, but done still runs,
  // so the caller's completion always fires.
  if (view_ == nullptr) {
    done();
    return;
  }
  // The guard turns the call into a no-op while the document has not defined the bridge object.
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
        // Taking the box back here frees the callback on every path; the result value and any
        // error are discarded, so done runs whether the script succeeded or threw.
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

Result<void> GtkShellWindow::start_dragging() {
  TARNEL_TRY(press, held_press());
  // The press's button, root coordinates and timestamp are passed on, so the move starts where and
  // when the press happened.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), press->button, static_cast<gint>(press->x_root),
                             static_cast<gint>(press->y_root), press->time);
  release_in_page(press);
  return {};
}

Result<void> GtkShellWindow::start_resize_dragging(ResizeEdge edge) {
  // A window that cannot be resized is refused before the press is looked at.
  if (!spec_.resizable) return std::unexpected(std::string("window is not resizable"));
  TARNEL_TRY(press, held_press());
  gtk_window_begin_resize_drag(GTK_WINDOW(window_), to_gdk_edge(edge), press->button,
                               static_cast<gint>(press->x_root), static_cast<gint>(press->y_root), press->time);
  release_in_page(press);
  return {};
}

void GtkShellWindow::release_in_page(const GdkEventButton* press) {
  // The release is a copy of the press with only its type and send_event changed, so it keeps the
  // press's position, window and time.
  GdkEvent* release = gdk_event_copy(reinterpret_cast<const GdkEvent*>(press));
  release->button.type = GDK_BUTTON_RELEASE;
  release->button.send_event = TRUE;
  // A release carries the state from just before it, which includes its own button: button 3
  // shifts GDK_BUTTON1_MASK by 2, giving GDK_BUTTON3_MASK; buttons outside 1 to 5 have no mask
  // bit.
  if (press->button >= 1 && press->button <= 5) {
    release->button.state |= static_cast<guint>(GDK_BUTTON1_MASK) << (press->button - 1);
  }
  gtk_widget_event(GTK_WIDGET(view_), release);
  gdk_event_free(release);
}

Result<GdkEventButton*> GtkShellWindow::held_press() const {
  // After a release button_down_ is false, so a press that has already ended cannot start a drag.
  if (window_ == nullptr || last_press_ == nullptr || !button_down_) {
    return std::unexpected(std::string("no pointer button is pressed"));
  }
  return &last_press_->button;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Only the latest press is kept; the earlier copy is freed here and the last one in the
  // destructor.
  if (window->last_press_ != nullptr) gdk_event_free(window->last_press_);
  window->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  window->button_down_ = true;
  // FALSE lets the view handle the press as usual; the window only watches it.
  return FALSE;
}

gboolean GtkShellWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->button_down_ = false;
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Clearing both pointers makes later window calls find no widget instead of reaching destroyed
  // ones.
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_.window_gone(window->spec_.label);
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  // Requests for a new window are refused here, and on_create returns no view either.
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
  // Any other target, such as an https address, is refused and the view stays on its page.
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
  // A message from a destroyed view, or one that is not a string, gets no answer; holding its
  // reply keeps the sender's promise pending.
  if (window->view_ == nullptr || !jsc_value_is_string(value)) {
    app->replies.hold_unanswered(reply);
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text == nullptr ? "" : text;
  g_free(text);
  // The origin is the web view's, never what the message says.
  const char* uri = webkit_web_view_get_uri(window->view_);
  std::string_view page = uri == nullptr ? "" : uri;
  // An app page reports kAppOrigin as its origin; any other page reports its full URI and is
  // marked as not local.
  bool local = is_app_uri(page);
  // Shared so that the copyable callback can carry the move-only reply; the callback moves it out
  // when the answer comes, on whatever thread that is.
  auto pending = std::make_shared<PendingReply>(reply, value);
  bool taken = app->router->receive(message, local ? kAppOrigin : page, local, window->spec_.label,
                                    [app, pending](Json, CommandResult answer) {
                                      app->replies.send(std::move(*pending), reply_text(answer));
                                    });
  // A message the router declines is held like a malformed one.
  if (!taken) app->replies.hold_unanswered(reply);
  // TRUE tells WebKit that the reply is dealt with here, whether it is answered or held.
  return TRUE;
}

Result<void> GtkShellWindow::create(WebKitWebContext* context, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Built by appending: GCC 12 misreads `std::string(...) + "..."` as out of bounds.
  std::string allow{kAppOrigin};
  allow.append("/*");
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string script = bridge_script(app_.parts->key, kMessageHandler);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
#ifdef TARNEL_TEST_HOOKS
  // The test page script runs at document end, after the bridge script, and only in the main
  // window.
  if (!app_.page_script.empty() && spec_.label == "main") {
    WebKitUserScript* test_script =
        webkit_user_script_new(app_.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, test_script);
    webkit_user_script_unref(test_script);
  }
#endif
  std::string received_signal{"script-message-with-reply-received::"};
  received_signal.append(kMessageHandler);
  g_signal_connect(content, received_signal.c_str(), G_CALLBACK(on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr)) {
    // Releasing the content manager here also drops the signal handler connected to it.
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
  // The view keeps its own references to the content manager and settings, so the local ones are
  // given up right away, even when creation failed.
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
  // Minimum size hints are set only when either bound is positive; the other bound stays zero.
  if (spec_.min_width > 0 || spec_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec_.min_width;
    hints.min_height = spec_.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Transparency needs an RGBA visual, an app-paintable window and a clear view background;
  // without an RGBA visual the window keeps its default visual.
  if (spec_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (app_.accelerators != nullptr) gtk_window_add_accel_group(window, app_.accelerators);

  // Each handler gets this object as its data, so the object has to stay alive until the window's
  // destroy signal has run.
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

}  // namespace tarnel::shell
