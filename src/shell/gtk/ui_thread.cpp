/*
 * Hands std::function work to the default GLib main context, boxing it on the heap and freeing the
 * box through the source's destroy callback once the work has run or the source is dropped.
 */
#include "shell/gtk/ui_thread.hpp"

#include <glib.h>

#include <utility>

namespace tarnel::shell {

void invoke_on_ui(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  // Called on the thread that owns the main context, GLib runs the work at once, before this
  // returns.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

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

}  // namespace tarnel::shell
