#include "url/encode_sets.h"

#include <initializer_list>

namespace vq::url::detail {
namespace {

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
// C0 controls, DEL and every non-ASCII byte.
constexpr EncodeSet c0_control_set() {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b) set[b] = b < 0x20 || b > 0x7E;
  return set;
}

constexpr EncodeSet extend(EncodeSet set, std::initializer_list<char> extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// Each set below is the standard's: the set it extends and the code points it
// adds.
constexpr EncodeSet kC0 = c0_control_set();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
constexpr EncodeSet kFragment = extend(kC0, {' ', '"', '<', '>', '`'});
// https://url.spec.whatwg.org/#query-percent-encode-set
constexpr EncodeSet kQuery = extend(kC0, {' ', '"', '#', '<', '>'});
// https://url.spec.whatwg.org/#special-query-percent-encode-set
constexpr EncodeSet kSpecialQuery = extend(kQuery, {'\''});
// https://url.spec.whatwg.org/#path-percent-encode-set
constexpr EncodeSet kPath = extend(kQuery, {'?', '^', '`', '{', '}'});
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr EncodeSet kUserinfo = extend(kPath, {'/', ':', ';', '=', '@', '[', '\\', ']', '|'});
// https://url.spec.whatwg.org/#component-percent-encode-set
constexpr EncodeSet kComponent = extend(kUserinfo, {'$', '%', '&', '+', ','});

}  // namespace

const EncodeSet kC0ControlSet = kC0;
const EncodeSet kFragmentSet = kFragment;
const EncodeSet kQuerySet = kQuery;
const EncodeSet kSpecialQuerySet = kSpecialQuery;
const EncodeSet kPathSet = kPath;
const EncodeSet kUserinfoSet = kUserinfo;
const EncodeSet kComponentSet = kComponent;

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
void append_encoded(std::string& out, std::string_view input, const EncodeSet& set) {
  // Copies runs of bytes outside the set in one go.
  // NOTE: the standard encodes code point by code point; bytes outside the set
  // are ASCII and copied as they are, so copying a run of them at once gives
  // the same string.
  size_t i = 0;
  while (i < input.size()) {
    size_t j = i;
    while (j < input.size() && !set[static_cast<unsigned char>(input[j])]) ++j;
    out.append(input, i, j - i);
    if (j == input.size()) break;
    append_encoded(out, static_cast<unsigned char>(input[j]), set);
    i = j + 1;
  }
}

}  // namespace vq::url::detail
