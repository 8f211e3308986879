#pragma once
// A text file compiled into the program by tools/embed_files.py.

#include <string_view>

namespace vq::base {

struct EmbeddedFile {
  std::string_view name;
  std::string_view text;
};

}  // namespace vq::base
