#pragma once
// Path entries of the opener's scope may start with a variable naming a
// well-known directory ("$HOME/Downloads/**"); the variable is replaced when
// the entry is read.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::bridge::opener {

using PathVariables = std::map<std::string, std::filesystem::path, std::less<>>;

// Replaces a leading `$NAME` that is followed by '/' or ends the text; any
// other '$' is an ordinary character. Error: "unknown path variable `$NAME`".
base::Result<std::string> expand_path_variables(std::string_view pattern,
                                                const PathVariables& variables);

// The variables of this process for the application `identifier`: each
// well-known directory of the path service under its name in capitals
// ($HOME, $DOWNLOAD, $APPDATA, $APPLOCALDATA, ...). Directories that cannot
// be resolved here are left out.
PathVariables platform_path_variables(std::string identifier);

}  // namespace vq::bridge::opener
