// The special-scheme table that the URL parser, the origin and URL Pattern
// all read: which schemes are special and which default port each has.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "url/url.h"

namespace vq {
namespace {

struct SchemeCase {
  const char* scheme;
  bool special;
  std::optional<uint16_t> default_port;
};

class SpecialScheme : public testing::TestWithParam<SchemeCase> {};

TEST_P(SpecialScheme, IsSpecialAndHasItsDefaultPort) {
  const SchemeCase& c = GetParam();
  EXPECT_EQ(url::is_special_scheme(c.scheme), c.special) << c.scheme;
  EXPECT_EQ(url::default_port_for_scheme(c.scheme), c.default_port) << c.scheme;
}

INSTANTIATE_TEST_SUITE_P(
    UrlSchemes, SpecialScheme,
    testing::Values(SchemeCase{"ftp", true, 21}, SchemeCase{"file", true, std::nullopt},
                    SchemeCase{"http", true, 80}, SchemeCase{"https", true, 443},
                    SchemeCase{"ws", true, 80}, SchemeCase{"wss", true, 443},
                    // A URL record holds its scheme lower case and without ':'.
                    SchemeCase{"HTTP", false, std::nullopt},
                    SchemeCase{"https:", false, std::nullopt}, SchemeCase{"", false, std::nullopt},
                    SchemeCase{"httpx", false, std::nullopt},
                    SchemeCase{"blob", false, std::nullopt},
                    SchemeCase{"data", false, std::nullopt},
                    SchemeCase{"velquin", false, std::nullopt}));

}  // namespace
}  // namespace vq
