// The peer of bench/startup.py and bench/idle.py: a bare WebKitGTK window of the launcher's size
// on a blank page, nothing else. Its first argument sets WebKit's compositing: "on" (GL, WebKit's
// default) or "off". A second argument "dot" shows one 8 px dot whose opacity changes three times a
// second instead, between two values below 1 as the launcher's blinks do (WebKit then repaints the
// dot alone): the least animation there is, to tell what WebKit costs for any. Runs until it is
// killed.
//
// Build: g++ -O2 -std=c++20 bare_window.cpp $(pkg-config --cflags --libs webkit2gtk-4.1)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kBlankPage = "<!doctype html><html><body></body></html>";
constexpr const char* kDotPage =
    "<!doctype html><html><body style=\"margin:0;background:#111\">"
    "<i id=\"d\" style=\"position:absolute;left:100px;top:100px;width:8px;height:8px;border-radius:4px;"
    "background:#7c5\"></i><script>let on = true; setInterval(() => { on = !on; "
    "document.getElementById('d').style.opacity = on ? 0.999 : 0.4; }, 333);</script></body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool compositing = argc < 2 || std::strcmp(argv[1], "off") != 0;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const bool dot = argc > 2 && std::strcmp(argv[2], "dot") == 0;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), dot ? kDotPage : kBlankPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
