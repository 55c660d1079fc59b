/*
 * Registers the app's asset URI scheme with a WebKit context and answers each request from
 * page_asset_response. A known path gets its body, MIME type and Content-Security-Policy header.
 * An unknown path ends the request with a G_IO_ERROR_NOT_FOUND error. The scheme is also
 * registered as secure and CORS-enabled with the context's security manager.
 */
#include "shell/platform/gtk/asset_scheme.h"

#include "shell/config/app_config.h"
#include "shell/config/page_asset_response.h"
#include "shell/platform/gtk/glib_ptr.h"

namespace tw::shell {
namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  // The error message names the requested path, so a failed load shows which asset was asked for.
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                              webkit_uri_scheme_request_get_path(request));
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer /*user_data*/) {
  auto asset = page_asset_response(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    finish_not_found(request);
    return;
  }
  const gsize length = asset->body.size();
  // g_bytes_new copies the body, so the stream stays valid after asset goes out of scope; the
  // memory stream takes its own reference, and this one is dropped at return.
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(asset->body.data(), length),
                                                          g_bytes_unref);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  // The content type is set on the response and again as a header, next to the page's security
  // policy.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              asset->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  // No user data or destroy notify is given, since serve needs nothing beyond the request itself.
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tw::shell
