// Domain to ASCII: UTS #46 through ICU with the URL Standard's settings
// (CheckBidi, CheckJoiners, nontransitional, no STD3 rules, no DNS length
// check, CheckHyphens off, IgnoreInvalidPunycode off).
//
// ICU 72 (Debian 12) implements UTS #46 as of Unicode 15.0. Two changes of
// Unicode 15.1 that browsers and the URL Standard follow are applied on top
// of it here:
//   - U+1E9E LATIN CAPITAL LETTER SHARP S maps to U+00DF (it mapped to
//     "ss"), so "\u1E9E.de" is "xn--zca.de" like "\u00DF.de";
//   - with CheckHyphens off a label must not begin with "xn--" once decoded,
//     so "xn--xn---3ra" (Punycode of "xn--\u00FC") fails.
// Joiners in the contexts CheckJoiners allows, and the bidi rule, already
// give the results of the current revision (tested against its reference
// implementation); characters assigned after Unicode 15.0 stay unknown to
// ICU 72 and so fail, as they do in the web engine that links it.

#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <string>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/url.h"

namespace vq::url {
namespace {

struct UidnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// ICU's UTS #46 objects are immutable and safe to share between threads.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, UidnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status)) p = nullptr;
    return std::unique_ptr<UIDNA, UidnaCloser>(p);
  }();
  return instance.get();
}

// ICU always checks hyphens and DNS lengths; the URL Standard turns both off,
// so these errors do not make a domain invalid.
// NOTE: ICU has no switch for CheckHyphens or VerifyDnsLength, so their
// errors are masked out of the result instead.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// https://url.spec.whatwg.org/#forbidden-domain-code-point
// Forbidden domain code points: the forbidden host code points, C0 controls,
// '%' and DEL.
constexpr std::array<bool, 256> kForbiddenDomainByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c <= 0x1F; ++c) table[c] = true;
  for (char c : std::string_view(" #%/:<>?@[\\]^|")) table[static_cast<unsigned char>(c)] = true;
  table[0x7F] = true;
  return table;
}();

// True for ASCII input with no label starting with "xn--": UTS #46 then only
// lower-cases it.
bool is_plain_ascii_domain(std::string_view domain) {
  size_t label_start = 0;
  for (size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return false;
    if (domain[i] == '.') label_start = i + 1;
    if (i == label_start + 3 && base::to_ascii_lower(domain[label_start]) == 'x' &&
        base::to_ascii_lower(domain[label_start + 1]) == 'n' && domain[label_start + 2] == '-' &&
        domain[label_start + 3] == '-') {
      return false;
    }
  }
  return true;
}

// U+1E9E and U+00DF in UTF-8.
constexpr std::string_view kCapitalSharpS = "\xE1\xBA\x9E";
constexpr std::string_view kSharpS = "\xC3\x9F";

std::string with_capital_sharp_s_mapped(std::string_view domain) {
  std::string out(domain);
  for (size_t at = 0; (at = out.find(kCapitalSharpS, at)) != std::string::npos;) {
    out.replace(at, kCapitalSharpS.size(), kSharpS);
    at += kSharpS.size();
  }
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && base::to_ascii_lower(label[0]) == 'x' &&
         base::to_ascii_lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-';
}

// Whether some "xn--" label of the ASCII form decodes to a label that begins
// with "xn--" again.
bool has_label_decoding_to_ace_prefix(const UIDNA* idna, std::string_view ascii) {
  bool any = false;
  for (size_t start = 0; start <= ascii.size();) {
    size_t end = ascii.find('.', start);
    if (end == std::string_view::npos) end = ascii.size();
    if (starts_with_ace_prefix(ascii.substr(start, end - start))) any = true;
    start = end + 1;
  }
  if (!any) return false;
  std::string unicode(ascii.size() * 4 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t len =
      uidna_nameToUnicodeUTF8(idna, ascii.data(), static_cast<int32_t>(ascii.size()),
                              unicode.data(), static_cast<int32_t>(unicode.size()), &info, &status);
  if (U_FAILURE(status)) return true;
  unicode.resize(static_cast<size_t>(len));
  for (size_t start = 0; start <= unicode.size();) {
    size_t end = unicode.find('.', start);
    if (end == std::string::npos) end = unicode.size();
    if (starts_with_ace_prefix(std::string_view(unicode).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii, with beStrict false.
base::Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  // 1. Let result be the result of running Unicode ToASCII (UTS #46) with
  //    CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength set to beStrict
  //    (false), CheckBidi and CheckJoiners set to true, Transitional_Processing
  //    and IgnoreInvalidPunycode set to false.
  // NOTE: the standard observes that with beStrict false, for an ASCII domain
  // with no label starting with "xn--" (in any case), this step is ASCII
  // lowercasing; such a domain skips ICU.
  if (is_plain_ascii_domain(domain)) {
    result.assign(domain);
    for (char& c : result) c = base::to_ascii_lower(c);
  } else {
    // Malformed UTF-8 reads as U+FFFD, which UTS #46 rejects.
    std::string repaired;
    if (!base::is_valid_utf8(domain)) {
      base::append_utf8_replacing_errors(repaired, domain);
      domain = repaired;
    }
    // NOTE: U+1E9E maps as Unicode 15.1 has it, which ICU 72 predates (see
    // the top of the file).
    std::string mapped;
    if (domain.find(kCapitalSharpS) != std::string_view::npos) {
      mapped = with_capital_sharp_s_mapped(domain);
      domain = mapped;
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr) return base::make_error("invalid international domain name");
    if (domain.size() > 0x7FFFFFFF / 4)
      return base::make_error("invalid international domain name");
    // A label can grow when mapped and punycoded; retry once with the size ICU asks for.
    result.resize(domain.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t len = uidna_nameToASCII_UTF8(
          idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
          static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<size_t>(len));
        continue;
      }
      // 2. If result is a failure value, return failure.
      if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
        return base::make_error("invalid international domain name");
      }
      result.resize(static_cast<size_t>(len));
      break;
    }
    // NOTE: ICU 72 predates this UTS #46 failure (see the top of the file), so
    // it is checked here.
    if (has_label_decoding_to_ace_prefix(idna, result)) {
      return base::make_error("invalid international domain name");
    }
  }
  // 3. If beStrict is false:
  // 3.1. If result is the empty string, return failure.
  if (result.empty()) return base::make_error("empty host");
  // 3.2. If result contains a forbidden domain code point, return failure.
  for (char c : result) {
    if (kForbiddenDomainByte[static_cast<unsigned char>(c)]) {
      return base::make_error("invalid domain character");
    }
  }
  // 5. Return result.
  return result;
}

}  // namespace vq::url
