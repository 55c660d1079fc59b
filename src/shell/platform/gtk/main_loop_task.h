#pragma once
// Queues a task on the default GLib main context (the UI thread's loop).

#include <functional>

namespace tw::shell {

// Thread-safe; works before the loop runs (the task waits for it).
void post_to_main_loop(std::function<void()> task);

}  // namespace tw::shell
