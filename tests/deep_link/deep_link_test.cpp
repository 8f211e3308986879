// Deep links without a display: which launch arguments are URLs to open,
// the service's settings, the event payload and the commands that need no
// application.

#include <gtest/gtest.h>

#include <optional>

#include "deep_link/config.h"
#include "deep_link/deep_link_service.h"
#include "deep_link/payload.h"
#include "runtime/opened_url_args.h"

namespace vq::deep_link {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Turns parsed URLs back into their serialized text, so that a failed comparison prints readable
// strings and also checks their order.
Strings hrefs(const std::vector<url::Url>& urls) {
  Strings out;
  for (const auto& u : urls) out.push_back(u.href());
  return out;
}

// Settings are looked up along `deep-link`, `desktop`, `schemes`, and a missing or mistyped step
// gives an empty list instead of an error. `parse_deep_link_config` is stricter: there a string in
// place of the `schemes` list is refused with a message.
TEST(DeepLinkArguments, SchemesComeFromTheDeepLinkSettings) {
  struct Case {
    const char* name;
    json plugins;
    // Expected result in list order. Names are folded to lower case, so `VelQuin` comes out as
    // `velquin`, the form in which a parsed URL carries its scheme.
    Strings schemes;
  };
  const Case cases[] = {
      {"program", json::parse(R"({"deep-link":{"desktop":{"schemes":["velquin"]}}})"), {"velquin"}},
      {"upper case is folded",
       json::parse(R"({"deep-link":{"desktop":{"schemes":["VelQuin","other"]}}})"),
       {"velquin", "other"}},
      {"no entry", json::object(), {}},
      {"no desktop", json::parse(R"({"deep-link":{"mobile":[]}})"), {}},
      {"schemes not a list", json::parse(R"({"deep-link":{"desktop":{"schemes":"velquin"}}})"), {}},
      {"non-strings and empty names skipped",
       json::parse(R"({"deep-link":{"desktop":{"schemes":[1,"",null,"velquin"]}}})"),
       {"velquin"}},
      {"another service's entry", json::parse(R"({"updater":{"desktop":{"schemes":["x"]}}})"), {}},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    runtime::Config config;
    config.plugins = c.plugins;
    EXPECT_EQ(runtime::configured_url_schemes(config), c.schemes);
  }
}

// The first element of argv is skipped even when it is itself a matching URL. Each later argument
// must parse as a URL and have one of the given schemes, and those that do are returned in argv
// order.
TEST(DeepLinkArguments, OnlyUrlsOfTheSchemesAfterTheProgramPathAreOpened) {
  const Strings velquin{"velquin"};
  struct Case {
    const char* name;
    Strings argv;
    Strings schemes;
    Strings opened;
  };
  // Some rows mark the edges of a match. `velquin:` with nothing after the colon still counts as a
  // URL, `mailto:x@y` has a scheme that is not listed, and `velquinx` and `velqui` catch a
  // comparison by prefix in either direction.
  const Case cases[] = {
      {"desktop launch",
       {"/usr/lib/velquin/velquin", "velquin://auth/callback?code=abc"},
       velquin,
       {"velquin://auth/callback?code=abc"}},
      {"no arguments", {"/usr/bin/velquin"}, velquin, {}},
      {"empty argv", {}, velquin, {}},
      {"the program path is never a URL to open", {"velquin://auth/callback"}, velquin, {}},
      {"options, paths, other schemes and non-URLs are skipped; order kept",
       {"velquin", "--verbose", "velquin://b", "/home/u/file.txt", "https://velquin.app/",
        "mailto:x@y", "velquin:", "relative/path", "velquin://a?x=1#f"},
       velquin,
       {"velquin://b", "velquin:", "velquin://a?x=1#f"}},
      {"scheme is matched case-insensitively; host case is kept",
       {"velquin", "VELQUIN://Auth/Callback?code=1"},
       velquin,
       {"velquin://Auth/Callback?code=1"}},
      {"a scheme that merely starts the same does not match",
       {"velquin", "velquinx://auth", "velqui://auth"},
       velquin,
       {}},
      {"no configured scheme opens nothing", {"velquin", "velquin://auth/callback"}, {}, {}},
      {"several schemes", {"v", "a://1", "b://2", "c://3"}, {"a", "c"}, {"a://1", "c://3"}},
      {"percent-encoding is kept as the parser leaves it",
       {"v", "velquin://auth/callback?code=a%20b&state=%7B%7D"},
       velquin,
       {"velquin://auth/callback?code=a%20b&state=%7B%7D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hrefs(runtime::opened_urls_in_arguments(c.argv, c.schemes)), c.opened);
  }
}

// The result has two layers: `ok()` tells whether the settings could be read, and the optional
// inside tells whether there was an entry at all. Both must be checked before the settings are
// reached through `(*program)->`.
TEST(DeepLinkConfig, ParsesTheProgramsEntryAndRefusesMalformedOnes) {
  auto program =
      deep_link::parse_deep_link_config(json::parse(R"({"desktop":{"schemes":["velquin"]}})"));
  ASSERT_TRUE(program.ok()) << program.message();
  ASSERT_TRUE(program->has_value());
  EXPECT_EQ((*program)->desktop_schemes, Strings{"velquin"});

  // A default-constructed json is null and means no entry, which is accepted. The empty object
  // further down is an entry with no schemes, so there the optional has a value.
  auto none = deep_link::parse_deep_link_config(json());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  auto empty = deep_link::parse_deep_link_config(json::object());
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->has_value());
  EXPECT_TRUE((*empty)->desktop_schemes.empty());

  // The mobile list is held as JSON and comes back unchanged, so its entries are compared without
  // a type of their own.
  auto mobile =
      deep_link::parse_deep_link_config(json::parse(R"({"mobile":[{"host":"velquin.app"}]})"));
  ASSERT_TRUE(mobile.ok());
  EXPECT_EQ((*mobile)->mobile, json::parse(R"([{"host":"velquin.app"}])"));

  // Messages start with the dotted path of the offending field, and an error at the top level has
  // no path. A bad element is reported under the list's path without its index, as `[7]` shows.
  // The texts are compared exactly, so rewording one breaks this test.
  const std::pair<const char*, const char*> refused[] = {
      {R"("velquin")", "invalid type: string \"velquin\", expected a map"},
      {R"({"desktop":["velquin"]})", "desktop: invalid type: sequence, expected a map"},
      {R"({"desktop":{"schemes":"velquin"}})",
       "desktop.schemes: invalid type: string \"velquin\", expected a sequence"},
      {R"({"desktop":{"schemes":[7]}})",
       "desktop.schemes: invalid type: integer `7`, expected a string"},
  };
  for (const auto& [input, message] : refused) {
    SCOPED_TRACE(input);
    auto parsed = deep_link::parse_deep_link_config(json::parse(input));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), message);
  }
}

// The second URL is given with an upper-case scheme, so the payload has to hold the serialized
// form and not the text that was parsed.
TEST(DeepLinkPayload, IsTheArrayOfSerializedUrlsAndOnlyThatReadsBack) {
  std::vector<url::Url> urls{url::Url::parse("velquin://auth/callback?code=1").value(),
                             url::Url::parse("VELQUIN://Host/p#f").value()};
  const json payload = deep_link::url_list_payload(urls);
  EXPECT_EQ(payload, json::parse(R"(["velquin://auth/callback?code=1","velquin://Host/p#f"])"));
  auto back = deep_link::parse_url_list_payload(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(hrefs(*back), hrefs(urls));

  // No URLs is an empty array, not null, and it reads back as a list that is present but empty.
  // That keeps it distinct from a refused payload.
  EXPECT_EQ(deep_link::url_list_payload({}), json::array());
  auto empty = deep_link::parse_url_list_payload(json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  for (const char* bad : {R"("velquin://a")", "null", R"({"0":"velquin://a"})",
                          R"(["velquin://a", 1])", R"(["velquin://a", "not a url"])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(deep_link::parse_url_list_payload(json::parse(bad)));
  }
}

// Calls a command of the service as the bridge does, without an application.
std::optional<window_shell::InvokeResponse> call(const deep_link::DeepLinkService& service,
                                                 const std::string& name,
                                                 window_shell::InvokeBody body) {
  // The responder writes to this local by reference, so the handler has to answer before it
  // returns. One that has not answered by then leaves nullopt, which callers catch with
  // `ASSERT_TRUE(answer)`.
  std::optional<window_shell::InvokeResponse> answer;
  runtime::CommandRequest request;
  request.command = name;
  request.body = std::move(body);
  // The handler runs directly on the test's thread; the execution kind declared for the command
  // plays no part here.
  service.commands().at(name).handler(
      request,
      runtime::CommandResponder([&](window_shell::InvokeResponse r) { answer = std::move(r); }));
  return answer;
}

// The order of checks matters: `protocol` is bound first, so a missing or mistyped argument gets
// the argument error, and only a call that binds reaches the platform refusal.
TEST(DeepLinkService, RegistrationCommandsBindProtocolThenRefuseThePlatform) {
  deep_link::DeepLinkService service;
  EXPECT_EQ(service.name(), "deep-link");
  for (const char* name : {"register", "unregister", "is_registered"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(service.commands().count(name));
    EXPECT_EQ(service.commands().at(name).execution, runtime::CommandExecution::kWorkerPool);
    // Any string binds, the empty one included, so all three values end in the same refusal.
    for (const char* protocol : {"velquin", "", "https"}) {
      auto answer = call(service, name, json{{"protocol", protocol}});
      ASSERT_TRUE(answer);
      ASSERT_TRUE(std::holds_alternative<window_shell::ErrorResult>(*answer));
      EXPECT_EQ(std::get<window_shell::ErrorResult>(*answer).value, "unsupported platform");
    }
    // A std::string is needed for joining with the literals below. For `register` the first
    // message ends in "command register missing required key protocol".
    const std::string cmd(name);
    const std::pair<window_shell::InvokeBody, std::string> bad_args[] = {
        {json::object(), "invalid args `protocol` for command `" + cmd + "`: command " + cmd +
                             " missing required key protocol"},
        {json{{"protocol", 3}}, "invalid args `protocol` for command `" + cmd +
                                    "`: invalid type: integer `3`, expected a string"},
    };
    for (const auto& [body, message] : bad_args) {
      auto answer = call(service, name, body);
      ASSERT_TRUE(answer);
      ASSERT_TRUE(std::holds_alternative<window_shell::ErrorResult>(*answer));
      EXPECT_EQ(std::get<window_shell::ErrorResult>(*answer).value, message);
    }
  }
  // `get_current` is only checked for presence and not called. The exact count makes this test
  // fail when a command is added or removed.
  EXPECT_TRUE(service.commands().count("get_current"));
  EXPECT_EQ(service.commands().size(), 4u);
}

// Null settings are accepted like a missing entry, and a refusal carries the same text that
// `parse_deep_link_config` gives for that input.
TEST(DeepLinkService, SettingsThatDoNotParseStopTheBuild) {
  deep_link::DeepLinkService service;
  EXPECT_TRUE(service.configure(json::parse(R"({"desktop":{"schemes":["velquin"]}})")).ok());
  EXPECT_TRUE(service.configure(json()).ok());
  auto refused = service.configure(json::parse(R"({"desktop":{"schemes":"velquin"}})"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            "desktop.schemes: invalid type: string \"velquin\", expected a sequence");
}

}  // namespace
}  // namespace vq::deep_link
