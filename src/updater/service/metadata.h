#pragma once
// The page's view of an offered update: the answer of `check`.
//   {"rid":…,"currentVersion":…,"version":…,"date":…,"body":…,"rawJson":…}
// Members in exactly that order; `date` is the manifest's pub_date in RFC
// 3339 form (null without one), `body` its notes, `rawJson` the whole
// manifest as received with object members ordered by key, at every level.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "updater/update.h"

namespace vq::updater::service {

// The date as `date` shows it; "Failed to format date" when it cannot be
// written.
base::Result<std::optional<std::string>> metadata_date(const Update& update);

// The JSON text, compact. `date` comes from metadata_date, so that a date
// that cannot be written fails before the update is stored.
base::Result<std::string> metadata_json(std::uint32_t rid, const Update& update,
                                        const std::optional<std::string>& date);

}  // namespace vq::updater::service
