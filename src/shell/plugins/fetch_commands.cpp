// The fetch bridge's commands: the page's call arguments in, JSON answers out.
#include "shell/plugins/http_fetch.hpp"

#include "core/base64.hpp"

namespace tarnel::shell::plugins {

namespace {

// Null gives an empty list. An object maps names to strings, and an array holds [name, value]
// pairs, so {"A":"1"} and [["A","1"]] both give one pair. Any non-string value rejects the whole
// list.
Result<HeaderList> read_header_list(const Json& value) {
  HeaderList out;
  if (value.is_null()) return out;
  if (value.is_object()) {
    for (const auto& [name, v] : value.items()) {
      if (!v.is_string()) return std::unexpected("invalid type: " + describe_json_value(v) + ", expected a string");
      out.emplace_back(name, v.get<std::string>());
    }
    return out;
  }
  if (!value.is_array()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a sequence");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected("invalid type: " + describe_json_value(pair) + ", expected a header pair");
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

Result<FetchRequest> read_client_config(const Json& value) {
  if (!value.is_object()) return std::unexpected("invalid type: " + describe_json_value(value) + ", expected struct ClientConfig");
  FetchRequest request;
  // Absent and null fields are treated alike, so "method": null keeps the request's default
  // method.
  auto field = [&](const char* key) -> const Json* {
    auto it = value.find(key);
    return it == value.end() || it->is_null() ? nullptr : &*it;
  };
  if (auto* method = field("method")) {
    TARNEL_TRY(text, json_to_string(*method));
    request.method = text;
  }
  auto* url_value = field("url");
  // "url" is the only required field; every other field falls back to the request defaults.
  if (!url_value) return std::unexpected(std::string("missing field `url`"));
  TARNEL_TRY(url_text, json_to_string(*url_value));
  request.url = url_text;
  if (auto* headers = field("headers")) {
    TARNEL_TRY(list, read_header_list(*headers));
    request.headers = std::move(list);
  }
  if (auto* data = field("data")) {
    TARNEL_TRY(encoded, json_to_string(*data));
    // The body arrives as base64 text, and any invalid base64 rejects the whole config.
    auto bytes = base64_decode(encoded);
    if (!bytes) return std::unexpected(std::string("invalid base64 body"));
    request.body = std::move(*bytes);
  }
  if (auto* max = field("maxRedirections")) {
    TARNEL_TRY(count, json_to_u32(*max));
    request.max_redirections = count;
  }
  return request;
}

Json header_json(const HeaderList& headers) {
  auto out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

}  // namespace

CommandResult FetchBridge::fetch_command(const Args& args) {
  // `create` validates the request and checks its scope; the returned id is what every other
  // command takes.
  TARNEL_TRY(request, args.read<FetchRequest>("clientConfig", read_client_config));
  TARNEL_TRY(rid, create(std::move(request)));
  return Json(rid);
}

CommandResult FetchBridge::send_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  TARNEL_TRY(answer, send(rid));
  // Headers go out as a list of pairs, which keeps duplicate names and their order.
  return Json{{"status", answer.status},
              {"statusText", answer.status_text},
              {"url", answer.url},
              {"headers", header_json(answer.headers)},
              {"rid", answer.rid}};
}

CommandResult FetchBridge::read_body_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  TARNEL_TRY(chunk, read_body(rid));
  // Each chunk is base64 text. After the chunk with "done" true, `read_body` has already released
  // the id.
  return Json{{"data", base64_encode(chunk.data)}, {"done", chunk.done}};
}

CommandResult FetchBridge::cancel_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  // Cancelling answers null whether or not the id exists.
  cancel(rid);
  return Json(nullptr);
}

CommandResult FetchBridge::cancel_body_command(const Args& args) {
  TARNEL_TRY(rid, args.u32("rid"));
  cancel_body(rid);
  return Json(nullptr);
}

}  // namespace tarnel::shell::plugins
