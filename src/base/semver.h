#pragma once
// Semantic versions (SemVer 2.0.0): strict parsing, canonical printing and a
// total order that also ranks build metadata.
//
// Order: major, minor and patch numerically; then pre-release by SemVer
// precedence (a pre-release is lower than its release); then build metadata,
// where no metadata is lower than any. Identifier lists are compared left to
// right, a longer list being greater when the shared identifiers are equal.
// Two all-digit identifiers compare by numeric value of any size and, when the
// values are equal, the one with more leading zeros is greater (build metadata
// may carry leading zeros: 1.0.0+01 > 1.0.0+1); an all-digit identifier is
// lower than any other; other identifiers compare byte by byte. So
// 1.4.0-beta.1 < 1.4.0 < 1.4.0+2, and two versions compare equal exactly when
// all their fields are equal.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::base {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build-metadata identifiers

  // Strict SemVer 2.0.0: MAJOR.MINOR.PATCH[-PRE][+BUILD]; no leading zeros in
  // the three numbers or in numeric pre-release identifiers; identifiers are
  // non-empty runs of [0-9A-Za-z-]; numbers above 2^64-1 are errors. Nothing
  // else is accepted, not even surrounding white space. Error texts name the
  // fault and where it is, e.g. "unexpected character 'V' while parsing major
  // version number".
  static Result<Version> parse(std::string_view text);

  // The release-manifest spelling: any number of leading lower-case 'v'
  // letters are dropped before the strict parse ("vv1.2.0" reads as 1.2.0;
  // "V1.2.0" fails).
  static Result<Version> parse_v_prefixed(std::string_view text);

  // Canonical form, e.g. "1.4.0-beta.1+exp.sha.5114f85".
  std::string to_string() const;

  friend bool operator==(const Version&, const Version&) = default;
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

}  // namespace vq::base
