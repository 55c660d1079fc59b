#pragma once
// The page's way into the shell: each message becomes an api_proxy call on the
// worker pool, and its answer goes back to the page on the UI thread.

#include <functional>
#include <memory>
#include <string>

#include "shell/platform/main_window.h"
#include "shell/proxy/api_proxy.h"
#include "shell/proxy/worker_pool.h"

namespace tw::shell {

class PageBridge {
 public:
  using PostToUi = std::function<void(std::function<void()>)>;

  PageBridge(std::shared_ptr<const ApiProxy> proxy, PostToUi post_to_ui);

  // On the UI thread; returns at once. Only the packed page is answered: a page
  // from anywhere else in the view must not reach the backend with the run token.
  void on_message(const std::string& page_url, const std::string& message_json,
                  std::unique_ptr<BridgeReply> reply);

 private:
  std::shared_ptr<const ApiProxy> proxy_;
  PostToUi post_to_ui_;
  WorkerPool pool_;
};

}  // namespace tw::shell
