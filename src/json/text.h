#pragma once
// JSON text in and out, for text that others wrote: pages, update servers,
// settings. Never throws.
//
// Reading is strict (no comments, nothing but white space after the value)
// and refuses more than kMaxDepth arrays or objects open at once: nlohmann's
// values are copied, printed and destroyed recursively, so a deeper document
// from outside would overflow the stack later, far from the parse. It also
// records the keys given twice in their object, which a plain parse would
// let the last one win silently.
//
// Errors: "recursion limit exceeded", or the parser's own text, e.g.
// "parse error at line 1, column 7: syntax error while parsing value -
// invalid literal; last read: 'x'". Whichever problem comes first in the
// text is the one reported.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::json {

inline constexpr std::size_t kMaxDepth = 128;

struct Document {
  nlohmann::json value;  // for a key given twice, the last value
  // JSON pointers ("/windows/installMode") of the keys given more than once
  // in their object.
  std::set<std::string> duplicate_keys;
};

base::Result<Document> parse_document(std::string_view text);

// The value alone, for readers to whom a key given twice is no error.
base::Result<nlohmann::json> parse(std::string_view text);

// Compact JSON text. Invalid UTF-8 inside strings becomes U+FFFD rather than
// failing, so any value the program holds can be written.
std::string dump(const nlohmann::json& value);

// Appends one reference token to a JSON pointer ("/a" + "b/c" -> "/a/b~1c").
std::string pointer_append(std::string_view pointer, std::string_view token);

}  // namespace vq::json
