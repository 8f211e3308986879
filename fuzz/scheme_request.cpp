// Fuzzes the custom-scheme request handling: whatever method, URL, headers
// and body a page sends ends in an invoke request or an HTTP answer, and the
// answer path and the dispatch checks cope with the result.
//
// Input layout: lines. Line 1 is the method, line 2 the request URL, then
// "name: value" header lines up to an empty line; the rest is the body.

#include "bridge/scheme_request.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "bridge/callback_script.h"
#include "bridge/command_route.h"
#include "bridge/dispatch_check.h"
#include "json/text.h"

namespace {

using namespace vq::bridge;

std::string_view next_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

const vq::acl::PermissionTable& table() {
  static const vq::acl::PermissionTable t = [] {
    vq::acl::PermissionTable table;
    vq::acl::GrantEntry local;
    local.windows = {vq::acl::LabelPattern("main")};
    table.allowed["plugin:window|close"] = {local};
    return table;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  SchemeRequest request;
  request.method = next_line(rest);
  request.uri = next_line(rest);
  while (!rest.empty()) {
    std::string_view line = next_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.add(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());

  auto parsed = parse_scheme_request(std::move(request));
  if (auto* answer = std::get_if<HttpResponse>(&parsed)) {
    if (answer->headers.get("Access-Control-Allow-Origin") != "*") abort();
    if (answer->status == 500 && answer->headers.get("Content-Type") != "text/plain") abort();
    return 0;
  }
  auto& invoke = std::get<InvokeRequest>(parsed);
  if (!vq::base::is_valid_utf8(invoke.cmd)) abort();

  static const OriginPolicy origins(OriginPolicy::base_url_for(""));
  auto check = check_invoke(invoke, DispatchContext{table(), origins, "KEY", "main", "main"});
  if (invoke.invoke_key != "KEY" && !std::holds_alternative<DispatchDrop>(check)) abort();
  if (auto* drop = std::get_if<DispatchDrop>(&check)) {
    if (drop->log_line.find('\n') != std::string::npos) abort();
  }
  (void)route_command(parse_command_name(invoke.cmd),
                      lookup_in(KnownCommands{{"window", {"close"}}}));

  // Echo the body back through both answer paths.
  if (auto* json = std::get_if<nlohmann::json>(&invoke.body)) {
    std::string text = vq::json::dump(*json);
    (void)response_script(invoke.callback, invoke.error, JsonResult{text});
    (void)invoke_http_response(JsonResult{std::move(text)});
  } else {
    auto& bytes = std::get<std::vector<std::uint8_t>>(invoke.body);
    (void)response_script(invoke.callback, invoke.error, BytesResult{bytes});
    (void)invoke_http_response(BytesResult{std::move(bytes)});
  }
  return 0;
}
