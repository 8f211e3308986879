/*
 * Checks the settings that main_window_builder puts together, and that the service's host names
 * match its web origin. The builder is only read through settings(); the test opens no window.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include "config/service_hosts.h"

namespace vq::app {
namespace {

TEST(MainWindow, BuilderCarriesEverySetting) {
  int judged = 0;
  auto url = url::Url::parse("http://localhost:3000/").value();
  auto builder = main_window_builder(url, [&](const url::Url&) {
    ++judged;
    return true;
  });
  const window_shell::WindowSettings& s = builder.settings();
  EXPECT_EQ(s.label, "main");
  EXPECT_TRUE(s.url.is_external);
  EXPECT_EQ(s.url.external_url, "http://localhost:3000/");
  EXPECT_EQ(s.title, "Velquin");
  EXPECT_EQ(s.inner_size.width, 1440);
  EXPECT_EQ(s.inner_size.height, 900);
  // ASSERT stops the test here, since the next lines dereference the optional.
  ASSERT_TRUE(s.min_inner_size);
  EXPECT_EQ(s.min_inner_size->width, 1180);
  EXPECT_EQ(s.min_inner_size->height, 720);
  EXPECT_TRUE(s.resizable);
  EXPECT_TRUE(s.decorations);
  EXPECT_TRUE(s.shadow);
  EXPECT_FALSE(s.drag_drop_handler);
  EXPECT_FALSE(s.position);  // centred
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.focused);
  EXPECT_EQ(
      s.user_agent.value_or(""),
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/149.0.0.0 Safari/537.36 VelquinDesktop/1.0");
  // Calling an empty std::function would throw, so its presence is asserted first.
  ASSERT_TRUE(s.navigation_handler);
  s.navigation_handler(url);
  // One call in all: the stored handler is the one passed in, and building the settings did not
  // run it.
  EXPECT_EQ(judged, 1);
}

TEST(MainWindow, ServiceHostsAgreeWithTheServiceOrigin) {
  const ServiceHosts hosts = service_hosts();
  auto origin = url::Url::parse(config::service_web_origin()).value();
  EXPECT_EQ(origin.scheme, "https");
  EXPECT_EQ(origin.pathname(), "/");
  EXPECT_EQ(origin.host.value_or(""), hosts.apex);
  EXPECT_EQ(hosts.www, "www." + hosts.apex);
}

}  // namespace
}  // namespace vq::app
