#pragma once
// Runs tasks off the UI thread, any number at once (GLib's thread pool, unbounded:
// a slow backend call never holds up the others).

#include <glib.h>

#include <functional>
#include <memory>

namespace tw::shell {

class WorkerPool {
 public:
  WorkerPool();
  // Tasks still running finish on their own; queued ones are dropped. A task must
  // therefore own (or share) everything it touches.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  struct PoolDeleter {
    void operator()(GThreadPool* pool) const { g_thread_pool_free(pool, TRUE, FALSE); }
  };
  std::unique_ptr<GThreadPool, PoolDeleter> pool_;
};

}  // namespace tw::shell
