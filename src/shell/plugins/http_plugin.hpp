#pragma once

// The "http" plugin: the page's fetch bridge (see http_fetch.hpp) as five commands:
//   fetch {clientConfig: {method, url, headers: [[name, value]...], data: base64 | null,
//          maxRedirections?}}                                   -> rid
//   fetch_send {rid}        -> {status, statusText, url, headers: [[name, value]...], rid}
//   fetch_read_body {rid}   -> {data: base64, done}   (repeat until done)
//   fetch_cancel {rid}, fetch_cancel_body {rid}       -> null

#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/http_fetch.hpp"

namespace tarnel::shell::plugins {

class HttpPlugin final : public Plugin {
 public:
  explicit HttpPlugin(FetchOptions options);
  std::string_view name() const override { return "http"; }
  // The cookie jar is read here, once.
  Result<void> setup(PluginHost& host) override;
  void commands(CommandTable& table) override;

 private:
  FetchOptions options_;
  std::unique_ptr<FetchBridge> bridge_;
};

}  // namespace tarnel::shell::plugins
