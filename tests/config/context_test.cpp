// The compiled-in application context holds exactly the configured values.

#include "config/context.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "config/build_settings.h"
#include "config/service_hosts.h"
#include "url/url.h"

namespace vq::config {
namespace {

// Compares the context, configuration record, package information, icon and host names produced by
// the config functions with literal expectations, so a deliberate change to one of those values
// has to be repeated here. URLs are parsed before their parts are checked, and the icon is
// compared byte by byte with what gdk-pixbuf decodes from the source image. The tests share no
// state; each builds what it needs.
TEST(ConfigContext, BuildsWithTheConfiguredValues) {
  auto context = make_context();
  ASSERT_TRUE(context.ok()) << context.message();
  const runtime::Config& c = context->config;
  EXPECT_EQ(c.product_name, "Velquin");
  EXPECT_EQ(c.version, "0.2.15");
  EXPECT_EQ(c.identifier, "app.velquin.desktop");
  EXPECT_FALSE(c.main_binary_name.has_value());
  EXPECT_TRUE(c.app.windows.empty());
  EXPECT_FALSE(c.app.security.content_security_policy.has_value());
  EXPECT_FALSE(c.app.security.freeze_object_prototype);
  EXPECT_FALSE(c.app.security.asset_protocol.enabled);
  EXPECT_EQ(c.app.security.pattern, "brownfield");
  EXPECT_FALSE(c.app.global_api_object);
  EXPECT_FALSE(c.build.frontend_location.has_value());
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_TRUE(context->assets.empty());
}

TEST(ConfigContext, ServiceSettingsHaveSortedKeysAndTheConfiguredValues) {
  const runtime::Config c = make_config_record();
  // Keys in byte order at every level, as the services receive them.
  EXPECT_EQ(
      c.plugins.dump(),
      std::string(R"({"deep-link":{"desktop":{"schemes":["velquin"]}},"updater":{"endpoints":[")") +
          kUpdaterEndpoint + R"("],"pubkey":")" + kUpdaterPubkey +
          R"(","windows":{"installMode":"quiet"}}})");
  auto endpoint = url::Url::parse(c.plugins["updater"]["endpoints"][0].get<std::string>());
  ASSERT_TRUE(endpoint.ok());
  EXPECT_EQ(endpoint->scheme, "https");
  EXPECT_EQ(endpoint->pathname(), "/storage/v1/object/public/downloads/desktop/latest.json");
  EXPECT_FALSE(endpoint->query.has_value());
  EXPECT_EQ(std::strlen(kUpdaterPubkey), 152u);
}

TEST(ConfigContext, PackageVersionIsNumericallyOrdered) {
  auto context = make_context();
  ASSERT_TRUE(context.ok());
  const auto& v = context->package.version;
  EXPECT_EQ(v.to_string(), "0.2.15");
  EXPECT_EQ(context->package.name, "Velquin");
  EXPECT_EQ(context->package.authors, "you");
  EXPECT_EQ(context->package.crate_name, "app");
  // Only the length in bytes is fixed here, not the wording.
  EXPECT_EQ(context->package.description.size(), 11u);
  EXPECT_LT(v, *base::Version::parse("0.2.16"));
  // Tells numeric from textual ordering: 15 is greater than 9, but as text "0.2.15" would sort
  // before "0.2.9".
  EXPECT_GT(v, *base::Version::parse("0.2.9"));
}

TEST(ConfigContext, UnparseableVersionFailsContextCreation) {
  runtime::Config c = make_config_record();
  // Too few parts, too many parts, a letter prefix, an empty string and a leading zero: each must
  // be refused, not repaired.
  for (const char* bad : {"0.2", "0.2.15.1", "v0.2.15", "", "01.2.3"}) {
    c.version = bad;
    EXPECT_FALSE(make_package_info(c).ok()) << bad;
  }
}

TEST(ConfigContext, WindowIconIsTheDecodedPixelsOfThe32PixelIcon) {
  const window_shell::Icon icon = default_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 by 32 pixels at four bytes each make 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Compare with an independent PNG decoder.
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(VQ_SOURCE_DIR "/icons/32x32.png", &error);
  ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
  // An alpha channel means four bytes per pixel, which the row comparison below relies on.
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < 32; ++y) {
    // A row holds 32 * 4 = 128 bytes of pixels. The decoder's rows may be padded up to its stride,
    // while the icon's are packed, so each side steps by its own row length.
    ASSERT_EQ(std::memcmp(pixels + y * stride, icon.rgba.data() + y * 128, 128), 0) << "row " << y;
  }
  // The pixbuf was created here, so this test drops the reference.
  g_object_unref(pixbuf);
}

TEST(ConfigContext, ServiceHostsComeFromTheApexSetting) {
  EXPECT_EQ(www_host(), "www." + apex_host());
  auto origin = url::Url::parse(service_web_origin());
  ASSERT_TRUE(origin.ok());
  EXPECT_EQ(origin->scheme, "https");
  EXPECT_EQ(origin->hostname(), apex_host());
  // A bare origin parses with "/" as its path.
  EXPECT_EQ(origin->pathname(), "/");
  EXPECT_EQ(oauth_callback_page(), "https://" + apex_host() + "/auth/callback");
}

}  // namespace
}  // namespace vq::config
