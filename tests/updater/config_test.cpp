/*
 * Feeds JSON text, and in the last test a ready-made JSON value, to the settings parser and
 * compares the resulting fields or the error text. The parser hands back a result that is either a
 * config or a message, so success is tested first and the fields or the message are read
 * afterwards. The cases go from accepted spellings and defaults to errors of type, duplication and
 * syntax, and then to the rule that ties endpoint schemes to the insecure-transport flag. The
 * tests share no mutable state and can run in any order.
 */
#include "updater/config.h"

#include <gtest/gtest.h>

namespace vq::updater {
namespace {

const char* const kKey = "cHVia2V5";  // any string: the key is read at download time

// Kebab-case and camelCase names are mixed in one document, and both must land in the same struct
// fields. The unknown top-level key has to be skipped without an error.
TEST(UpdaterConfig, ReadsEveryKeyAndItsAlias) {
  // The plain http endpoint gets through because the insecure-transport flag in the same object is
  // true. Without that flag the scheme alone makes parsing fail.
  auto config = parse_config_text(R"({
    "dangerous-insecure-transport-protocol": true,
    "dangerousAcceptInvalidCerts": true,
    "dangerous-accept-invalid-hostnames": true,
    "endpoints": ["http://updates.example/latest.json", "https://b.example/{{target}}"],
    "pubkey": "cHVia2V5",
    "windows": {"installer-args": ["/S"], "installMode": "quiet"},
    "somethingElse": {"ignored": [1, 2]}
  })");
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(config) << config.message();
  EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(config->dangerous_accept_invalid_certs);
  EXPECT_TRUE(config->dangerous_accept_invalid_hostnames);
  ASSERT_EQ(config->endpoints.size(), 2u);
  EXPECT_EQ(config->endpoints[0].href(), "http://updates.example/latest.json");
  // Braces in a path come back percent-encoded from the URL parser.
  EXPECT_EQ(config->endpoints[1].href(), "https://b.example/%7B%7Btarget%7D%7D");
  EXPECT_EQ(config->pubkey, "cHVia2V5");
  ASSERT_TRUE(config->windows.has_value());
  EXPECT_EQ(config->windows->installer_args, std::vector<std::string>{"/S"});
  EXPECT_EQ(config->windows->install_mode, WindowsUpdateInstallMode::kQuiet);
}

// An absent flag reads as false and an absent endpoint list as empty, so a config with just a
// public key is complete.
TEST(UpdaterConfig, DefaultsWhenKeysAreAbsent) {
  auto config = parse_config_text(R"({"pubkey": "k"})");
  ASSERT_TRUE(config) << config.message();
  EXPECT_FALSE(config->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(config->dangerous_accept_invalid_certs);
  EXPECT_FALSE(config->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(config->endpoints.empty());
  EXPECT_FALSE(config->windows.has_value());

  // An empty object is not the same as an absent one: the optional is filled, with no installer
  // arguments and the passive mode.
  auto windows = parse_config_text(R"({"pubkey": "k", "windows": {}})");
  ASSERT_TRUE(windows) << windows.message();
  EXPECT_TRUE(windows->windows->installer_args.empty());
  EXPECT_EQ(windows->windows->install_mode, WindowsUpdateInstallMode::kPassive);

  // An explicit null counts as absence, so the optional stays empty here, unlike with {}.
  auto null_windows = parse_config_text(R"({"pubkey": "k", "windows": null})");
  ASSERT_TRUE(null_windows) << null_windows.message();
  EXPECT_FALSE(null_windows->windows.has_value());
}

TEST(UpdaterConfig, ReadingErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Two spellings of one setting are the same field, so using both is a duplicate, and the message
  // names the camelCase form even when the kebab-case key comes second. Equal values do not excuse
  // a repetition. Null is accepted for the nested object but refused for the whole config.
  const Case cases[] = {
      {R"({})", "missing field `pubkey`"},
      {R"({"endpoints": ["https://a.example/"]})", "missing field `pubkey`"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": true,
           "dangerous-accept-invalid-certs": false})",
       "duplicate field `dangerousAcceptInvalidCerts`"},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true,
           "dangerousInsecureTransportProtocol": true})",
       "duplicate field `dangerousInsecureTransportProtocol`"},
      {R"({"pubkey": "k", "pubkey": "k"})", "duplicate field `pubkey`"},
      {R"({"pubkey": "k", "windows": {"installMode": "quiet", "install-mode": "quiet"}})",
       "duplicate field `installMode`"},
      {R"({"pubkey": "k", "windows": {"installerArgs": [], "installerArgs": []}})",
       "duplicate field `installerArgs`"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"pubkey": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"pubkey": "k", "endpoints": "https://a.example/"})",
       "invalid type: string \"https://a.example/\", expected a sequence"},
      {R"({"pubkey": "k", "endpoints": [true]})",
       "invalid type: boolean `true`, expected a string representing an URL"},
      {R"({"pubkey": "k", "endpoints": ["latest.json"]})", "relative URL without a base"},
      {R"({"pubkey": "k", "windows": []})",
       "invalid type: sequence, expected struct WindowsConfig"},
      {R"({"pubkey": "k", "windows": {"installMode": "silent"}})",
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": {"installerArgs": [1.5]}})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"([])", "invalid type: sequence, expected struct Config"},
      {R"(null)", "invalid type: null, expected struct Config"},
  };
  for (const Case& c : cases) {
    auto config = parse_config_text(c.json);
    ASSERT_FALSE(config) << c.json;
    EXPECT_EQ(config.message(), c.error) << c.json;
  }
}

TEST(UpdaterConfig, DuplicatesOnlyCountInTheSettingsThemselves) {
  // A repeated key inside an ignored value is not a settings field.
  auto config = parse_config_text(R"({"pubkey": "k", "extra": {"a": 1, "a": 2}})");
  EXPECT_TRUE(config) << config.message();
}

// The text breaks off after a comma. Just a fragment of the message is compared, because the rest
// is the JSON library's own wording.
TEST(UpdaterConfig, SyntaxErrorsCarryTheParserText) {
  auto config = parse_config_text(R"({"pubkey": "k",)");
  ASSERT_FALSE(config);
  EXPECT_NE(config.message().find("parse error"), std::string::npos) << config.message();
}

TEST(UpdaterConfig, EndpointsMustBeHttpsUnlessInsecureTransportIsAllowed) {
  const std::string https_only =
      "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    std::string json;
    bool ok;
  };
  // One bad endpoint spoils the list: the second row starts with https and still fails on ftp. The
  // flag counts by its value, so false written out is the same as leaving it away, while an empty
  // list has nothing to refuse.
  const Case cases[] = {
      {R"({"pubkey": "k", "endpoints": ["http://a.example/latest.json"]})", false},
      {R"({"pubkey": "k", "endpoints": ["https://a.example/", "ftp://a.example/"]})", false},
      {R"({"pubkey": "k", "endpoints": ["HTTPS://a.example/"]})", true},  // parser lowercases
      {R"({"pubkey": "k", "endpoints": ["https://a.example/"]})", true},
      {R"({"pubkey": "k", "endpoints": []})", true},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true,
           "endpoints": ["http://a.example/"]})",
       true},
      {R"({"pubkey": "k", "dangerous-insecure-transport-protocol": true,
           "endpoints": ["http://a.example/"]})",
       true},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": false,
           "endpoints": ["http://a.example/"]})",
       false},
  };
  for (const Case& c : cases) {
    auto config = parse_config_text(c.json);
    EXPECT_EQ(config.ok(), c.ok) << c.json;
    // The second condition keeps message() from being read on a result that unexpectedly
    // succeeded; the line above has already recorded that failure.
    if (!c.ok && !config) {
      EXPECT_EQ(config.message(), https_only);
    }
  }
}

TEST(UpdaterConfig, ReadsAJsonValueToo) {
  // In this library's initializer lists, a list of pairs that start with a string becomes an
  // object and a list of one string becomes an array. So endpoints is an array here and windows an
  // object.
  nlohmann::json value = {{"pubkey", kKey},
                          {"endpoints", {"https://a.example/latest.json"}},
                          {"windows", {{"installMode", "basicUi"}}}};
  auto config = parse_config(value);
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(config->windows->install_mode, WindowsUpdateInstallMode::kBasicUi);

  // A JSON object holds a key once, so with a ready-made value a duplicate can only come from two
  // spellings of one setting.
  value["dangerous-accept-invalid-hostnames"] = true;
  value["dangerousAcceptInvalidHostnames"] = true;
  auto dup = parse_config(value);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.message(), "duplicate field `dangerousAcceptInvalidHostnames`");
}

}  // namespace
}  // namespace vq::updater
