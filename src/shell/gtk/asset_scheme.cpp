/*
 * Serves the application's assets to WebKit under the "app" URI scheme. Each request's path goes
 * to the AssetServer. A found asset is answered with status 200, its content type and, when the
 * asset carries one, a Content-Security-Policy header; anything else fails with a not-found error.
 * The scheme is registered as secure and CORS-enabled, and is_app_uri and page_uri test and build
 * URIs under kAppOrigin.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <utility>

namespace tarnel::shell {

namespace {

constexpr const char* kScheme = "app";

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<AssetServer*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as "/".
  auto asset = assets->serve(path == nullptr ? "/" : path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move to the heap so the GBytes uses them without a copy; its free function deletes
  // the string once the stream drops the last reference.
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  // A '/' must follow the origin directly: the origin plus "/index.html" matches, while the bare
  // origin or the origin followed by any other character does not.
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) && uri[kAppOrigin.size()] == '/';
}

// "index.html" and "/index.html" both give the origin plus "/index.html".
std::string page_uri(std::string_view page) {
  std::string uri(kAppOrigin);
  if (!page.starts_with('/')) uri += '/';
  uri += page;
  return uri;
}

void register_asset_scheme(WebKitWebContext* context, AssetServer& assets) {
  // The server is kept by address with no destroy notify, so it must outlive the web context.
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, &assets, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace tarnel::shell
