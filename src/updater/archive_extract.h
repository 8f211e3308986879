#pragma once
// Safe unpacking of an update archive: a gzip-compressed tar archive held in
// memory, whose entries all start with the application's top-level
// directory. The entries land in `destination` with that first component
// dropped, so `destination` becomes the new application directory.
//
// Nothing is ever written outside `destination`: entries with absolute
// paths or ".." are refused, every directory on the way is opened without
// following symbolic links (so a link planted by an earlier entry cannot be
// written through), and hard links may only point at entries already
// unpacked. Directories, regular files, symbolic links and hard links are
// unpacked; devices, FIFOs and sockets are refused. Permission bits are kept
// (without set-user-id, set-group-id and sticky bits); owners are not.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace vq::updater {

// `destination` must be an existing directory. Stops at the first failure
// and leaves what was unpacked so far; the caller owns `destination` and
// removes it. Nothing is flushed to the disk here.
vq::base::Status extract_archive(std::span<const std::uint8_t> bytes,
                                 const std::filesystem::path& destination);

}  // namespace vq::updater
