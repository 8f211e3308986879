#pragma once
// The engine's load errors in the shell's terms (page_failure.h): which
// GLib, resolver, TLS and WebKit errors mean what.

#include <gio/gio.h>

#include "window_shell/page_failure.h"

namespace vq::window_shell::gtk {

LoadFailure load_failure_from(const GError* error);

// The certificate problems the engine's flags name.
unsigned certificate_problems_from(GTlsCertificateFlags flags);

}  // namespace vq::window_shell::gtk
