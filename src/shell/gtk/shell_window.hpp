// One window of the shell: a GTK window holding the web view of one of the application's pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>

#include "shell/app.hpp"

namespace tarnel::shell {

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
  void deliver_events(std::string events, std::function<void()> done);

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
  Result<void> start_dragging() override;
  Result<void> start_resize_dragging(ResizeEdge edge) override;

 private:
  // The window manager holds the pointer for the rest of a move or resize and gets the button's
  // release; without one of its own the page would take the button as still down and lose its
  // next click, so the view gets the release now.
  void release_in_page(const GdkEventButton* press);

  // The press of the pointer button that is still down: a drag starts from the real event.
  Result<GdkEventButton*> held_press() const;

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self);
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

}  // namespace tarnel::shell
