#pragma once
// URLs that the desktop opens the program with. On macOS they arrive as an
// open-URLs event; a Linux desktop starts the program with the URL as an
// argument instead (the desktop entry's `Exec=... %u`), and a second launch
// forwards its arguments to the running instance. The shell turns the
// arguments that are URLs of the program's own schemes into the same
// opened-URLs event.

#include <string>
#include <vector>

#include "runtime/context.h"
#include "url/url.h"

namespace vq::runtime {

// The schemes the program handles: the `deep-link` entry of the
// configuration's `plugins`, `desktop.schemes`, lower-cased. Malformed
// settings give no schemes here; the deep-link service refuses them when the
// application is built.
std::vector<std::string> configured_url_schemes(const Config& config);

// The arguments after the program path (`argv[0]`) that parse as absolute
// URLs with one of `schemes`, in order. Options, paths and URLs of other
// schemes are not ours to open.
std::vector<url::Url> opened_urls_in_arguments(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& schemes);

}  // namespace vq::runtime
