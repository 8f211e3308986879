/*
 * Checks which navigations stay in the web view and which go to the browser. decide_navigation
 * returns true to let a URL proceed; when it returns false it has already handed the serialized
 * URL to the opener callback. make_navigation_handler binds the hosts and the opener once and
 * gives a handler that takes just the URL. The callbacks here record or count calls, so no browser
 * is started.
 */
#include "app/navigation_policy.h"

#include <gtest/gtest.h>

namespace vq::app {
namespace {

const ServiceHosts kHosts{"velquin.app", "www.velquin.app"};

struct Case {
  const char* url;
  bool stays;
};

TEST(NavigationPolicy, DecisionTable) {
  // Hosts are compared whole, not by suffix or substring: app.velquin.app, evil-velquin.app and
  // velquin.app.evil.com contain the apex name and still leave. A trailing dot also makes a
  // different host.
  const Case cases[] = {
      // The service's hosts and localhost stay, on any port and either scheme.
      {"https://velquin.app/", true},
      {"http://velquin.app:8443/x?y#z", true},
      {"https://www.velquin.app/auth/callback?code=abc", true},
      {"http://localhost:3000/", true},
      {"https://localhost/", true},
      {"https://user:pw@velquin.app:1/", true},
      {"HTTPS://VELQUIN.APP/", true},  // the parser lower-cases
      // Anything else on the web leaves for the browser.
      {"https://app.velquin.app/", false},
      {"https://evil-velquin.app/", false},
      {"https://velquin.app.evil.com/", false},
      {"http://127.0.0.1:3000/", false},
      {"http://[::1]:3000/", false},
      {"http://localhost.:3000/", false},
      {"https://velquin.app./", false},
      {"https://accounts.example.com/o/oauth2/auth?client_id=1", false},
      // Not web schemes: not this policy's business.
      {"mailto:someone@velquin.app", true},
      {"tel:+15551234", true},
      {"about:blank", true},
      {"data:text/html,hi", true},
      {"blob:https://evil.com/uuid", true},
      {"file:///etc/passwd", true},
      {"velquin://auth/callback?code=1", true},
      {"ws://evil.com/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Fresh for each case, so an earlier URL cannot count for a later one.
    std::vector<std::string> opened;
    auto url = url::Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << url.message();
    const bool stays =
        decide_navigation(*url, kHosts, [&](const std::string& u) { opened.push_back(u); });
    EXPECT_EQ(stays, c.stays);
    if (c.stays) {
      EXPECT_TRUE(opened.empty());
    } else {
      // The opener gets the complete serialized URL.
      EXPECT_EQ(opened, std::vector<std::string>{url->href()});
    }
  }
}

TEST(NavigationPolicy, OpenerReceivesTheFullSerializedUrl) {
  std::vector<std::string> opened;
  auto handler =
      make_navigation_handler(kHosts, [&](const std::string& u) { opened.push_back(u); });
  // The parser lower-cases the host, drops 443 as the https default and turns spaces into %20; the
  // fragment is kept.
  auto url = url::Url::parse("https://Example.COM:443/a b?q=1 2#frag");
  ASSERT_TRUE(url.ok());
  EXPECT_FALSE(handler(*url));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/a%20b?q=1%202#frag"});
}

TEST(NavigationPolicy, HostsComeFromTheSettingsNotFromConstants) {
  const ServiceHosts other{"example.test", "www.example.test"};
  int opened = 0;
  auto open = [&](const std::string&) { ++opened; };
  EXPECT_TRUE(decide_navigation(url::Url::parse("https://example.test/").value(), other, open));
  EXPECT_FALSE(decide_navigation(url::Url::parse("https://velquin.app/").value(), other, open));
  // Just the second call opened something: velquin.app is foreign to these hosts.
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace vq::app
