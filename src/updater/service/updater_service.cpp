#include "updater/service/updater_service.h"

#include "updater/service/app_glue.h"
#include "updater/service/update_commands.h"

namespace vq::updater::service {

UpdaterService::UpdaterService(UpdaterServiceOptions options)
    : runtime::Service("updater"),
      options_(std::make_shared<const UpdaterServiceOptions>(std::move(options))) {
  // Commands hold the options, not the service: a call may still run while
  // the application is taken down.
  add_command("check", [options = options_](runtime::CommandRequest request,
                                            runtime::CommandResponder responder) {
    check_command(*options, request, responder);
  });
  add_command("download", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
    download_command(request, responder);
  });
  add_command("install", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
    install_command(request, responder);
  });
  add_command("download_and_install",
              [](runtime::CommandRequest request, runtime::CommandResponder responder) {
                download_and_install_command(request, responder);
              });
}

base::Status UpdaterService::configure(const nlohmann::json& settings) {
  config_ = VQ_TRY(parse_config(settings));
  return {};
}

base::Status UpdaterService::setup(const runtime::AppHandle& app) {
  if (!config_) return base::make_error("the updater's settings were not read");
  // Before any page can ask for a check, let alone install one.
  capture_starting_executable();
  if (!app.manage<UpdaterState>(make_updater_state(*config_, options_->registration))) {
    return base::make_error("the updater is already set up in this application");
  }
  return {};
}

}  // namespace vq::updater::service
