// Which deep links are OAuth callbacks, the address they are relayed to, and
// the rule that keeps the same target from being relayed twice in a row.

#include "app/relay/oauth_relay.h"

#include <gtest/gtest.h>

#include "config/service_hosts.h"
#include "support/log_capture.h"

namespace vq::app {
namespace {

using test::CapturedRecord;
using test::LogCapture;

constexpr const char kPage[] = "https://velquin.test/auth/callback";

std::optional<std::string> target_of(const std::string& text) {
  auto url = url::Url::parse(text);
  EXPECT_TRUE(url.ok()) << text;
  if (!url) return std::nullopt;
  return relay::oauth_relay_target(*url, kPage);
}

TEST(OAuthRelayTarget, PrefixOfTheSerializedUrlDecidesAndTheQueryIsCarriedAsItIs) {
  const std::string page = kPage;
  struct Case {
    const char* input;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"velquin://auth/callback?code=abc", page + "?code=abc"},
      {"velquin://auth/callback?code=abc&state=x%20y%2F", page + "?code=abc&state=x%20y%2F"},
      // The parser percent-encodes what must be; the relay does not decode.
      {"velquin://auth/callback?code=a b\"", page + "?code=a%20b%22"},
      {"velquin://auth/callback", page},
      {"velquin://auth/callback?", page},  // empty query: same as none
      {"velquin://auth/callback?code=1#frag", page + "?code=1"},
      {"velquin://auth/callback#frag", page},
      // Only the beginning is compared: longer paths pass, their rest dropped.
      {"velquin://auth/callback/extra?code=2", page + "?code=2"},
      {"velquin://auth/callbackish?code=3", page + "?code=3"},
      // The scheme is lower-cased by the parser, the host of this scheme not.
      {"VELQUIN://auth/callback?code=4", page + "?code=4"},
      {"velquin://AUTH/callback?code=5", std::nullopt},
      {"velquin://auth/Callback?code=6", std::nullopt},
      {"velquin://auth/call?code=7", std::nullopt},
      {"velquin://settings/profile", std::nullopt},
      {"velquin:auth/callback?code=8", std::nullopt},
      {"https://velquin.app/auth/callback?code=9", std::nullopt},
      {"velquinx://auth/callback?code=10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(target_of(c.input), c.target);
  }
}

TEST(OAuthRelayTarget, ProgramCallbackPageIsOnTheApexHost) {
  EXPECT_EQ(config::oauth_callback_page(), "https://" + config::apex_host() + "/auth/callback");
  auto url = url::Url::parse("velquin://auth/callback?code=abc").value();
  EXPECT_EQ(relay::oauth_relay_target(url, config::oauth_callback_page()),
            "https://" + config::apex_host() + "/auth/callback?code=abc");
}

TEST(RelayedTargetRecord, RemembersOnlyTheLastTarget) {
  relay::RelayedTargetRecord record;
  EXPECT_TRUE(record.accept("A"));
  EXPECT_FALSE(record.accept("A"));
  EXPECT_TRUE(record.accept("B"));
  EXPECT_TRUE(record.accept("A"));  // A, B, A: all three relayed
  EXPECT_FALSE(record.accept("A"));
  EXPECT_TRUE(record.accept("A?x"));  // the whole target counts, byte for byte
  EXPECT_TRUE(record.accept(""));
  EXPECT_FALSE(record.accept(""));
}

TEST(AcceptOAuthDeepLink, RepeatsWriteOneInfoRecordAndOtherLinksNone) {
  LogCapture log;
  relay::RelayedTargetRecord record;
  auto accept = [&](const char* text) {
    return relay::accept_oauth_deep_link(url::Url::parse(text).value(), kPage, record);
  };
  const std::string page = kPage;
  EXPECT_EQ(accept("velquin://auth/callback?code=abc"), page + "?code=abc");
  EXPECT_EQ(accept("velquin://auth/callback?code=abc#other-fragment"), std::nullopt);
  // Not a callback: no record, and the last target is left alone.
  EXPECT_EQ(accept("velquin://settings"), std::nullopt);
  EXPECT_EQ(accept("velquin://auth/callback?code=abc"), std::nullopt);
  EXPECT_EQ(accept("velquin://auth/callback"), page);
  EXPECT_EQ(accept("velquin://auth/callback?"), std::nullopt);
  EXPECT_EQ(accept("velquin://auth/callback?code=abc"), page + "?code=abc");

  const std::string repeated = "deep link OAuth déjà relayé (même code), navigation ignorée: ";
  const std::vector<CapturedRecord> expected{
      {base::LogLevel::kInfo, "app_lib", repeated + page + "?code=abc"},
      {base::LogLevel::kInfo, "app_lib", repeated + page + "?code=abc"},
      {base::LogLevel::kInfo, "app_lib", repeated + page},
  };
  EXPECT_EQ(log.of("app_lib"), expected);
}

}  // namespace
}  // namespace vq::app
