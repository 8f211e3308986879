#pragma once
// Starting programs that outlive us: the system opener for URLs the window
// does not keep.

#include <string>
#include <vector>

#include "base/result.h"

namespace vq::app {

// Starts argv[0] (looked up in PATH) with the given arguments, fully detached:
// its own session, standard streams on /dev/null, none of our other file
// descriptors, not our child (so it is never left as a zombie). Returns once
// the intermediate process has exited; does not wait for the program.
// Errors: an empty argv, fork failure. Whether the program could be executed
// is not reported.
base::Status spawn_detached(const std::vector<std::string>& argv);

// Hands `url` to the desktop's default handler (xdg-open). Outcome discarded.
void open_url_externally(const std::string& url);

}  // namespace vq::app
