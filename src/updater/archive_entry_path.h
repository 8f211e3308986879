#pragma once
// Where an update archive's entry lands. Every entry path starts with the
// application's own top-level directory (X.app/, velquin/); that first
// component is dropped, so the rest is relative to the new application's
// root. Paths that could leave that root are refused.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::updater {

// The components below the top-level directory; empty for the top-level
// directory itself. "." components are skipped except a leading one, which
// counts as the first component ("./Contents/x" gives Contents/x).
// Refused: an absolute path, a ".." component anywhere, an empty path.
vq::base::Result<std::vector<std::string>> archive_entry_components(std::string_view path);

// Text of the refusal of an entry that would land outside the extraction
// directory.
std::string outside_destination_text(std::string_view path);

}  // namespace vq::updater
