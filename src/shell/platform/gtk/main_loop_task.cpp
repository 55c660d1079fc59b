/*
 * Queues a task as a one-shot idle source at default priority on the default GLib main context;
 * GLib owns the task and later deletes it.
 */
#include "shell/platform/gtk/main_loop_task.h"

#include <glib.h>

#include <memory>

namespace tw::shell {

void post_to_main_loop(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run, then GLib removes the source and its destroy function frees the task.
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tw::shell
