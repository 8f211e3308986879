#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vq::base {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return make_error(std::string("not a digit: ") + c);
  return c - '0';
}

// Reads two digits; each VQ_TRY hands on the first error.
Result<int> parse_two(const std::string& text, std::vector<char>* read) {
  int tens = VQ_TRY(parse_digit((read->push_back(text[0]), text[0])));
  int ones = VQ_TRY(parse_digit((read->push_back(text[1]), text[1])));
  return tens * 10 + ones;
}

Status check_even(int n) {
  if (n % 2) return make_error("odd: " + std::to_string(n));
  return {};
}

// A Status through VQ_TRY in a function that returns a value.
Result<std::string> label_even(int n) {
  VQ_TRY(check_even(n));
  return "even " + std::to_string(n);
}

// A Result through VQ_TRY in a function that returns a Status.
Status check_two_even(const std::string& text) {
  std::vector<char> read;
  VQ_TRY(check_even(VQ_TRY(parse_two(text, &read))));
  return {};
}

TEST(Result, TryPassesTheValueOnAndReturnsTheFirstError) {
  struct Case {
    std::string text;
    bool ok;
    std::string outcome;  // the value or the message
    std::string read;     // what was evaluated, once each
  };
  const Case cases[] = {
      {"42", true, "42", "42"},
      {"x2", false, "not a digit: x", "x"},
      {"4y", false, "not a digit: y", "4y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> read;
    auto result = parse_two(c.text, &read);
    ASSERT_EQ(result.ok(), c.ok);
    EXPECT_EQ(c.ok ? std::to_string(*result) : result.message(), c.outcome);
    EXPECT_EQ(std::string(read.begin(), read.end()), c.read);
  }
}

TEST(Result, TryMixesStatusAndResultAcrossReturnTypes) {
  EXPECT_EQ(label_even(4).value(), "even 4");
  EXPECT_EQ(label_even(3).message(), "odd: 3");
  EXPECT_TRUE(check_two_even("42").ok());
  EXPECT_EQ(check_two_even("43").message(), "odd: 43");
  EXPECT_EQ(check_two_even("a3").message(), "not a digit: a");
}

TEST(Result, TryMovesAValueThatCannotBeCopied) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return make_error("none");
    return std::make_unique<int>(7);
  };
  auto twice = [&](bool ok) -> Result<int> {
    std::unique_ptr<int> p = VQ_TRY(make(ok));
    return *p * 2;
  };
  EXPECT_EQ(twice(true).value(), 14);
  EXPECT_EQ(twice(false).message(), "none");
}

TEST(ResultDeathTest, ReadingTheWrongSideStopsTheProcessWithTheMessage) {
  // Re-run the test program for the child: this suite also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<int> error = make_error("no such window");
  Result<int> value = 3;
  EXPECT_DEATH((void)error.value(), "Result: read the value of an error: no such window");
  EXPECT_DEATH((void)*error, "the value of an error");
  EXPECT_DEATH((void)value.error(), "Result: read the error of a value");
}

}  // namespace
}  // namespace vq::base
