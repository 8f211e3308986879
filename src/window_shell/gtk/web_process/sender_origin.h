#pragma once
// Whether two document URLs, as the engine writes them, are of one origin:
// scheme and authority (host, port, and any user info) compared as written.
// The engine writes URLs canonically, so equal origins are equal text; URLs
// without an authority (about:, data:, blob:) never count as one origin,
// which only ever refuses a call.

#include <string_view>

namespace vq::window_shell::gtk::web_process {

bool same_document_origin(std::string_view a, std::string_view b);

}  // namespace vq::window_shell::gtk::web_process
