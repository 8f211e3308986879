/*
 * Runs a scenario as a page in the engine harness: the prelude and script become its HTML, while
 * two hooks borrowing `setup` add the updater's settings and service; run_engine_page's result is
 * returned unchanged.
 */
#include "updater/service/updater_page.h"

#include <memory>

#include "support/scenario_page.h"

namespace vq::test {

UpdaterPageRun run_updater_page(const std::string& body_script, const UpdaterPageSetup& setup) {
  EnginePage page;
  page.html = scenario_page(kUpdaterPagePrelude, body_script);
  page.limit = setup.limit;
  page.configure = [&setup](runtime::Context& context) {
    context.config.plugins["updater"] = setup.settings;
  };
  page.add_services = [&setup](runtime::AppBuilder& builder) {
    builder.service(std::make_shared<updater::service::UpdaterService>(setup.options));
  };
  return run_engine_page(page);
}

}  // namespace vq::test
