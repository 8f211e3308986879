#pragma once
// Starting the desktop's launchers: detached (the launched program outlives
// us and is never our child) or waited for. Both give the program standard
// streams on /dev/null, none of our other descriptors, an empty signal mask
// and the default SIGPIPE action.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::bridge::opener {

// `program` itself when it holds a '/', else the first executable file of
// that name in PATH. Error: the system's text for "not found".
base::Result<std::string> find_program(std::string_view program);

// Starts argv (argv[0] looked up in PATH): we fork; the child forks again
// and exits at once; the grandchild starts a new session and executes the
// program. Only the child is waited for, and the call returns once the
// program has been executed. Errors (the system's text): the program cannot
// be found or executed, a fork fails.
base::Status spawn_detached(const std::vector<std::string>& argv);

// Starts `program` with argv, not waited for: none of our descriptors beyond
// the standard three (those on /dev/null when `null_streams`), an empty
// signal mask and the default SIGPIPE action. Errors: the system's text.
base::Result<pid_t> spawn_clean(const std::string& program, const std::vector<std::string>& argv,
                                bool null_streams);

// Runs argv (argv[0] looked up in PATH) and waits for it. Returns its wait
// status; errors (the system's text) when it cannot be started.
base::Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace vq::bridge::opener
