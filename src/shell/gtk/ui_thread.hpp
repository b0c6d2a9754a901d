// Work handed to the GTK main loop from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace tarnel::shell {

// Runs `work` on the UI thread as soon as the main loop gets to it.
void invoke_on_ui(std::function<void()> work);
// Runs `work` on the UI thread once `delay` has passed.
void invoke_on_ui_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace tarnel::shell
