#pragma once
// The application's own content scheme, `quarn`: requests on
// quarn://localhost/<path> are answered from the context's asset table.
// The path is percent-decoded and looked up without its leading '/'; the
// bare origin means "index.html". Found assets answer GET (and HEAD) with
// their bytes and a media type by file extension; other methods get 405
// "only GET and HEAD are allowed". Anything not in the table, on any host,
// gets 404 "asset not found: {path}" as text/plain.
//
// Answers may be read by pages of any origin (Access-Control-Allow-Origin:
// *): the assets are the program's own static files, and a page can tell a
// missing asset from a failed transport.

#include <string_view>

#include "runtime/context.h"
#include "window_shell/web_content.h"

namespace vq::runtime {

inline constexpr std::string_view kAppContentScheme = "quarn";

window_shell::UriSchemeResponse answer_asset_request(const AssetTable& assets,
                                                     const window_shell::UriSchemeRequest& request);

}  // namespace vq::runtime
