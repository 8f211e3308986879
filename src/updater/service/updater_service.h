#pragma once
// The self-update service, `updater`: the page checks for an update,
// downloads it with progress over a channel and installs it.
//   check {headers?, timeout?, proxy?, target?, allowDowngrades?}
//       -> Metadata (see metadata.h) or null
//   download {rid, onEvent, headers?, timeout?}  -> id of the downloaded bytes
//   install {updateRid, bytesRid}                -> null
//   download_and_install {rid, onEvent, headers?, timeout?} -> null
// The offered update and the downloaded bytes are resources of the calling
// webview (update_resources.h); progress messages are download_event.h's.
// Settings: the configuration's `plugins.updater` (updater/config.h); a
// reading that fails stops the application's build.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/platform.h"
#include "base/result.h"
#include "runtime/service.h"
#include "updater/config.h"
#include "updater/hooks.h"
#include "updater/http_client.h"
#include "updater/updater.h"

namespace vq::updater::service {

struct UpdaterServiceOptions {
  // The registration options (none in this program).
  RegistrationOptions registration;
  // Seams for tests; the program leaves them unset.
  std::optional<base::PlatformFacts> platform;           // else this build's facts
  std::optional<std::filesystem::path> executable_path;  // else the running executable
  HttpClientHook http_client_hook;
};

class UpdaterService : public runtime::Service {
 public:
  explicit UpdaterService(UpdaterServiceOptions options = {});

  base::Status configure(const nlohmann::json& settings) override;
  // Stores the service state (UpdaterState) in the application's state store.
  base::Status setup(const runtime::AppHandle& app) override;

 private:
  std::shared_ptr<const UpdaterServiceOptions> options_;
  std::optional<Config> config_;
};

}  // namespace vq::updater::service
