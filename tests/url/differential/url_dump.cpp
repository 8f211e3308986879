// Reads JSON lines {"input": "...", "base": "..." | null} on stdin and writes
// one JSON line per input: {"href": "..."} or {"failure": "<error text>"}.
// The differential check feeds it the same inputs as Node's URL.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.h"

namespace {

nlohmann::json dump(const nlohmann::json& request) {
  using vq::url::Url;
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string()) {
    return {{"failure", "bad request"}};
  }
  const std::string input = request["input"].get<std::string>();
  const bool has_base = request.contains("base") && request["base"].is_string();
  auto url =
      has_base ? Url::parse(input, std::string_view(request["base"].get_ref<const std::string&>()))
               : Url::parse(input);
  if (!url) return {{"failure", url.message()}};
  return {{"href", url->href()}};
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // Inputs carry arbitrary bytes; replace rather than throw on output.
    std::cout << dump(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
  }
  return 0;
}
