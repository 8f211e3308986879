#pragma once
// The `path` service: POSIX path operations on text and the places of the
// well-known directories (see docs/bridge_commands.md for arguments and
// results). Nothing here touches the file system beyond reading the user's
// user-dirs.dirs.

#include "runtime/service.h"

namespace vq::bridge::services {

class PathService final : public runtime::Service {
 public:
  PathService();
};

}  // namespace vq::bridge::services
