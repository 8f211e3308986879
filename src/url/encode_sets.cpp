#include "url/encode_sets.h"

#include <initializer_list>

#include "base/ascii.h"

namespace vq::url::detail {
namespace {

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

constexpr EncodeSet kC0 = c0_control_set();
constexpr EncodeSet kFragment = extend(kC0, {' ', '"', '<', '>', '`'});
constexpr EncodeSet kQuery = extend(kC0, {' ', '"', '#', '<', '>'});
constexpr EncodeSet kSpecialQuery = extend(kQuery, {'\''});
constexpr EncodeSet kPath = extend(kQuery, {'?', '^', '`', '{', '}'});
constexpr EncodeSet kUserinfo = extend(kPath, {'/', ':', ';', '=', '@', '[', '\\', ']', '|'});
constexpr EncodeSet kComponent = extend(kUserinfo, {'$', '%', '&', '+', ','});

}  // namespace

const EncodeSet kC0ControlSet = kC0;
const EncodeSet kFragmentSet = kFragment;
const EncodeSet kQuerySet = kQuery;
const EncodeSet kSpecialQuerySet = kSpecialQuery;
const EncodeSet kPathSet = kPath;
const EncodeSet kUserinfoSet = kUserinfo;
const EncodeSet kComponentSet = kComponent;

void append_encoded(std::string& out, std::string_view input, const EncodeSet& set) {
  // Copies runs of bytes outside the set in one go.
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

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = base::ascii_hex_value(input[i + 1]);
      const int lo = base::ascii_hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

}  // namespace vq::url::detail
