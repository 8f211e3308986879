#pragma once
// Resolves the capability files and the services' permission manifests
// (src/config/capabilities/, src/config/permissions/, compiled in) into the
// permission table. Runs on the context thread; URL patterns are compiled here
// once.

#include <span>
#include <string_view>

#include "acl/permission_table.h"
#include "base/embedded_file.h"
#include "base/result.h"

namespace vq::config {

// The table of this build: the embedded files with the apex host setting.
base::Result<acl::PermissionTable> make_permission_table();

// The resolution itself. "{apex}" in a capability's remote URLs stands for
// `apex_host`.
base::Result<acl::PermissionTable> resolve_permission_table(
    std::span<const base::EmbeddedFile> manifests, std::span<const base::EmbeddedFile> capabilities,
    std::string_view apex_host);

}  // namespace vq::config
