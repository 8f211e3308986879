/*
 * Checks os_error_text on two known errno values and a negative one, whose number appears in both
 * parts.
 */
#include "base/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vq::base {
namespace {

TEST(OsError, NamesTheErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(-7), "Unknown error -7 (os error -7)");
}

}  // namespace
}  // namespace vq::base
