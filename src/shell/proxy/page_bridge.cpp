/*
 * Handles page messages on the UI thread. Refusals are answered at once; an accepted request runs
 * on the worker pool, and its result is posted back to the UI thread, where the reply is resolved
 * with JSON or rejected.
 */
#include "shell/proxy/page_bridge.h"

#include "shell/proxy/bridge_message.h"
#include "shell/window/navigation_policy.h"

namespace tw::shell {

PageBridge::PageBridge(std::shared_ptr<const ApiProxy> proxy, PostToUi post_to_ui)
    : proxy_(std::move(proxy)), post_to_ui_(std::move(post_to_ui)) {}

void PageBridge::on_message(const std::string& page_url, const std::string& message_json,
                            std::unique_ptr<BridgeReply> reply) {
  if (!is_packed_page(page_url)) {
    reply->reject("the shell answers only its own page");
    return;
  }
  auto parsed = parse_bridge_message(message_json);
  if (auto* refusal = std::get_if<BridgeRefusal>(&parsed)) {
    reply->reject(refusal->message);
    return;
  }
  // The reply moves into a shared_ptr because both lambdas must hold it and std::function needs
  // copyable captures, which a unique_ptr is not.
  std::shared_ptr<BridgeReply> shared_reply = std::move(reply);
  pool_.submit([proxy = proxy_, post = post_to_ui_, shared_reply,
                request = std::get<ProxyRequest>(std::move(parsed))] {
    ProxyResult result = proxy->call(request);
    post([shared_reply, result = std::move(result)] {
      if (const auto* response = std::get_if<ProxyResponse>(&result)) {
        shared_reply->resolve_json(to_json(*response));
      } else {
        shared_reply->reject(std::get<ProxyFailure>(result).message);
      }
    });
  });
}

}  // namespace tw::shell
