/*
 * Wraps a GLib thread pool whose one thread function runs heap-held std::function tasks: submit
 * moves each task to the heap and pushes its pointer, and run_task takes it back.
 */
#include "shell/proxy/worker_pool.h"

#include <stdexcept>
#include <string>

namespace tw::shell {
namespace {

void run_task(gpointer data, gpointer /*pool_data*/) {
  // Owning the pointer pushed by submit frees each task once it has run.
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

}  // namespace

WorkerPool::WorkerPool() {
  GError* error = nullptr;
  // -1 allows any number of threads; FALSE makes them non-exclusive, shared with other pools.
  pool_.reset(g_thread_pool_new(run_task, nullptr, -1, FALSE, &error));
  if (!pool_) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("worker pool: " + message);
  }
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::submit(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  GError* error = nullptr;
  // After a failed push the unique_ptr still owns the task and frees it as the exception leaves.
  if (!g_thread_pool_push(pool_.get(), owned.get(), &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("worker pool: " + message);
  }
  (void)owned.release();  // the pool's thread owns it now
}

}  // namespace tw::shell
