/*
 * Answers content requests from an in-memory table: the URL is parsed and decoded into a table
 * key, the lookup and then the method choose between 404, 405 and 200, and a shared last step adds
 * the cross-origin header to whichever response was built.
 */
#include "runtime/asset_server.h"

#include <array>
#include <string>
#include <utility>

#include "url/percent_encoding.h"
#include "url/url.h"

namespace vq::runtime {
namespace {

constexpr std::string_view kIndex = "index.html";

std::string_view media_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
  }};
  // The comparison is case-sensitive, so "logo.PNG" gets the octet-stream default.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

window_shell::UriSchemeResponse text_response(uint16_t status, std::string text) {
  window_shell::UriSchemeResponse response;
  response.status = status;
  response.content_type = "text/plain";
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

window_shell::UriSchemeResponse answer_asset_request(
    const AssetTable& assets, const window_shell::UriSchemeRequest& request) {
  std::string path;
  auto url = url::Url::parse(request.url);
  // A URL that fails to parse or has no host counts as foreign and ends in the 404 below.
  const bool own_host = url && url->host && *url->host == "localhost";
  if (url) {
    // For example, "/img/a%20b.png" becomes the key "img/a b.png"; just one leading slash is
    // removed.
    path = url::percent_decode(url->pathname());
    if (path.starts_with('/')) path.erase(0, 1);
  }
  if (path.empty()) path = kIndex;

  window_shell::UriSchemeResponse response;
  auto found = own_host ? assets.files.find(path) : assets.files.end();
  // The lookup comes before the method check, so a POST to a missing path gets 404, not 405.
  if (found == assets.files.end()) {
    response = text_response(404, "asset not found: " + path);
  } else if (request.method != "GET" && request.method != "HEAD") {
    response = text_response(405, "only GET and HEAD are allowed");
  } else {
    response.status = 200;
    response.content_type = std::string(media_type_for(path));
    // HEAD keeps the status and media type of GET but leaves the body empty.
    if (request.method == "GET") response.body.assign(found->second.begin(), found->second.end());
  }
  response.headers.set("Access-Control-Allow-Origin", "*");
  return response;
}

}  // namespace vq::runtime
