// Conformance with the web-platform-tests URL parsing cases.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/url.h"

namespace vq {
namespace {

using nlohmann::json;

json load_url_test_data() {
  std::ifstream in(std::string(VQ_TEST_DATA_DIR) + "/wpt/urltestdata.json");
  if (!in) return json();
  return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// Compares one expected field with what the parsed URL gives; returns a
// description of the mismatch or "".
std::string compare_field(const json& c, const char* key, const std::string& actual) {
  if (!c.contains(key)) return "";
  const std::string expected = c[key].get<std::string>();
  if (expected == actual) return "";
  return std::string(key) + ": expected \"" + expected + "\", got \"" + actual + "\"\n";
}

std::string check_case(const json& c) {
  const std::string input = c["input"].get<std::string>();
  base::Result<url::Url> url = base::make_error("unset");
  if (c["base"].is_null()) {
    url = url::Url::parse(input);
  } else {
    auto base = url::Url::parse(c["base"].get<std::string>());
    if (!base) return "base failed to parse: " + base.message() + "\n";
    url = url::Url::parse(input, &*base);
  }
  if (c.value("failure", false)) {
    return url ? "expected failure, got " + url->href() + "\n" : "";
  }
  if (!url) return "unexpected failure: " + url.message() + "\n";
  std::string diff;
  diff += compare_field(c, "href", url->href());
  diff += compare_field(c, "protocol", url->protocol());
  diff += compare_field(c, "username", url->username);
  diff += compare_field(c, "password", url->password);
  diff += compare_field(c, "host", url->host_and_port());
  diff += compare_field(c, "hostname", url->hostname());
  diff += compare_field(c, "port", url->port_string());
  diff += compare_field(c, "pathname", url->pathname());
  diff += compare_field(c, "search", url->search());
  diff += compare_field(c, "hash", url->hash());
  diff += compare_field(c, "origin", url->origin());
  // The serialization must read back to itself.
  auto again = url::Url::parse(url->href());
  if (!again || again->href() != url->href()) diff += "href does not reparse to itself\n";
  return diff;
}

TEST(UrlWpt, UrlTestData) {
  const json data = load_url_test_data();
  ASSERT_TRUE(data.is_array()) << "cannot read wpt/urltestdata.json";
  int passed = 0;
  int failed = 0;
  for (const json& c : data) {
    if (!c.is_object()) continue;  // comment strings
    const std::string diff = check_case(c);
    if (diff.empty()) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << "input: " << c["input"].dump() << " base: " << c["base"].dump() << "\n"
                    << diff;
    }
  }
  std::cout << "wpt urltestdata: " << passed << " passed, " << failed << " failed" << std::endl;
  EXPECT_GT(passed + failed, 0) << "no cases in the file";
}

}  // namespace
}  // namespace vq
