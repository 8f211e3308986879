/*
 * Turns a posted HTTP request into an InvokeRequest and a command's result back into an HTTP
 * answer. Parsing goes through the method, the command name in the URL, the content type, the
 * required headers and last the body, and the first check that fails decides the answer. The
 * header helpers give back either a value or a failure text, which the parser wraps in a 500
 * response. All responses start from cors_response.
 */
#include "bridge/scheme_request.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "bridge/decimal.h"
#include "bridge/media_type.h"
#include "json/text.h"
#include "url/percent_encoding.h"

namespace vq::bridge {

namespace {

// Every answer of this transport must be readable by the page's fetch, which
// runs under CORS: without these the page could not even read an error.
HttpResponse cors_response(int status) {
  HttpResponse r;
  r.status = status;
  r.headers.add("Access-Control-Allow-Origin", "*");
  r.headers.add("Access-Control-Expose-Headers", "Quarn-Response");
  return r;
}

HttpResponse text_response(int status, std::string_view text) {
  HttpResponse r = cors_response(status);
  r.headers.add("Content-Type", "text/plain");
  r.body = std::string(text);
  return r;
}

// A header that must be present and readable as text.
struct HeaderText {
  // A view into the Headers it was read from, so it is valid only while those are neither changed
  // nor moved.
  std::string_view value;
  std::optional<std::string> failure;
};

HeaderText required_text(const Headers& headers, std::string_view name,
                         std::string_view missing_message, std::string_view not_text_message) {
  auto value = headers.get(name);
  if (!value) return {{}, std::string(missing_message)};
  if (!is_visible_ascii(*value)) return {{}, std::string(not_text_message)};
  return {*value, std::nullopt};
}

struct CallbackId {
  std::uint32_t id = 0;
  std::optional<std::string> failure;
};

// An absent header, one that is not plain text and one that is no 32-bit decimal number each give
// their own message; id is 0 then and means nothing.
CallbackId required_id(const Headers& headers, std::string_view name, std::string_view label) {
  auto text = required_text(headers, name, fmt::format("missing {} header", name),
                            fmt::format("Quarn {} header value must be a string", label));
  if (text.failure) return {0, std::move(text.failure)};
  auto id = parse_u32_decimal(text.value);
  if (!id) return {0, fmt::format("Quarn {} header value must be a numeric string", label)};
  return {*id, std::nullopt};
}

}  // namespace

std::span<const std::uint8_t> HttpResponse::body_bytes() const {
  // Both alternatives are viewed in place, so the span is valid only until the response is
  // destroyed or its body changes.
  if (auto* text = std::get_if<std::string>(&body)) {
    return {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()};
  }
  return std::get<std::vector<std::uint8_t>>(body);
}

std::string_view HttpResponse::body_text() const {
  auto bytes = body_bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<HttpResponse> respond_to_method(std::string_view method) {
  if (method == "POST") return std::nullopt;
  if (method == "OPTIONS") {
    HttpResponse r = cors_response(200);
    r.headers.add("Access-Control-Allow-Headers", "*");
    return r;
  }
  return text_response(405, "only POST and OPTIONS are allowed");
}

std::string command_from_uri(std::string_view uri) {
  std::string_view path = uri;
  if (!path.starts_with('/')) {
    auto scheme_end = path.find("://");
    if (scheme_end != std::string_view::npos) {
      path.remove_prefix(scheme_end + 3);
      auto slash = path.find('/');
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
  }
  // The query is cut before decoding, so an encoded %3F stays part of the name: the example above
  // ends as a?b.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string decoded = url::percent_decode(path);
  if (base::is_valid_utf8(decoded)) return decoded;
  std::string out;
  base::append_utf8_replacing_errors(out, decoded);
  return out;
}

SchemeParse parse_scheme_request(SchemeRequest request) {
  if (auto answer = respond_to_method(request.method)) return std::move(*answer);

  InvokeRequest out;
  out.cmd = command_from_uri(request.uri);

  // A missing or unreadable Content-Type means raw bytes.
  std::string content_type = "application/octet-stream";
  // An unreadable value keeps the default, but a readable one that does not parse as a media type
  // is refused.
  if (auto value = request.headers.get("Content-Type"); value && is_visible_ascii(*value)) {
    auto essence = media_type_essence(*value);
    if (!essence) return text_response(500, "unknown content type");
    content_type = std::move(*essence);
  }

  auto key = required_text(request.headers, "Quarn-Invoke-Key", "missing Quarn-Invoke-Key header",
                           "Quarn invoke key header value must be a string");
  if (key.failure) return text_response(500, *key.failure);

  auto origin = required_text(request.headers, "Origin", "missing Origin header",
                              "Origin header value must be a string");
  if (origin.failure) return text_response(500, *origin.failure);
  auto origin_url = url::Url::parse(origin.value);
  if (!origin_url) return text_response(500, "Origin header is not a valid URL");

  auto callback = required_id(request.headers, "Quarn-Callback", "callback");
  if (callback.failure) return text_response(500, *callback.failure);
  auto error = required_id(request.headers, "Quarn-Error", "error");
  if (error.failure) return text_response(500, *error.failure);

  // The headers have passed by now, so an unsupported content type is reported only when no header
  // failed.
  if (content_type == "application/octet-stream") {
    out.body = std::move(request.body);
  } else if (content_type == "application/json") {
    // Empty text is not valid JSON, so an empty body is taken as {} instead of being parsed.
    if (request.body.empty()) {
      out.body = nlohmann::json::object();
    } else {
      std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                            request.body.size());
      auto parsed = json::parse(text);
      if (!parsed) return text_response(500, parsed.message());
      out.body = std::move(parsed).value();
    }
  } else {
    return text_response(500, fmt::format("content type {} is not implemented", content_type));
  }

  // key.value is a view into request.headers, so it must be copied before the headers are moved
  // out below.
  out.invoke_key = std::string(key.value);
  out.origin = std::move(origin_url).value();
  out.callback = callback.id;
  out.error = error.id;
  out.headers = std::move(request.headers);
  return out;
}

// A failed command is still answered with HTTP status 200; the Quarn-Response header tells the
// page that it failed. A JsonResult holds finished text and is moved as it is, while an
// ErrorResult holds a value that must be dumped first.
HttpResponse invoke_http_response(InvokeResponse response) {
  HttpResponse r = cors_response(200);
  if (auto* json = std::get_if<JsonResult>(&response)) {
    r.headers.add("Quarn-Response", "ok");
    r.headers.add("Content-Type", "application/json");
    r.body = std::move(json->text);
  } else if (auto* bytes = std::get_if<BytesResult>(&response)) {
    r.headers.add("Quarn-Response", "ok");
    r.headers.add("Content-Type", "application/octet-stream");
    r.body = std::move(bytes->bytes);
  } else {
    r.headers.add("Quarn-Response", "error");
    r.headers.add("Content-Type", "application/json");
    r.body = json::dump(std::get<ErrorResult>(response).value);
  }
  return r;
}

HttpResponse webview_gone_response() {
  return text_response(500, "failed to acquire webview reference");
}

}  // namespace vq::bridge
