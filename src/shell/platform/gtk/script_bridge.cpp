/*
 * Connects a named script message handler to a C++ callback: each page message is turned into JSON
 * text and handed on with a reply object that settles the page's Promise, with either a JSON value
 * or an error message.
 */
#include "shell/platform/gtk/script_bridge.h"

#include "shell/platform/gtk/glib_ptr.h"

namespace tw::shell {
namespace {

class ScriptMessageReply : public BridgeReply {
 public:
  // Takes its own references on the reply and the JavaScript context, so the answer can come after
  // on_message has returned.
  ScriptMessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  void resolve_json(const std::string& json) override {
    // Parses the JSON text into a value in the page's own JavaScript context.
    GObjectPtr<JSCValue> value(jsc_value_new_from_json(context_.get(), json.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

  void reject(const std::string& message) override {
    webkit_script_message_reply_return_error_message(reply_.get(), message.c_str());
  }

 private:
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const {
      webkit_script_message_reply_unref(reply);
    }
  };
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
  GObjectPtr<JSCContext> context_;
};

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer user_data) {
  auto* handler = static_cast<BridgeMessageHandler*>(user_data);
  // Compact JSON (indent 0); empty when the value cannot be serialized.
  GCharPtr json(jsc_value_to_json(value, 0));
  // Made before the check, so every message gets an answer, the rejection included.
  auto answer = std::make_unique<ScriptMessageReply>(reply, jsc_value_get_context(value));
  if (!json) {
    answer->reject("invalid message: not JSON");
  } else {
    (*handler)(json.get(), std::move(answer));
  }
  return TRUE;
}

}  // namespace

void install_script_bridge(WebKitUserContentManager* manager, const char* name,
                           BridgeMessageHandler* handler) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
  // The detailed signal limits delivery to messages sent under this handler name.
  std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), handler);
}

}  // namespace tw::shell
