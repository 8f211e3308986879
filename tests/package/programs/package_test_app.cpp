// The program as an older build of itself for the update tests of the
// packages: the shipped startup, with the updater's settings
// (`plugins.updater`) taken from the JSON text in VQ_TEST_UPDATER_SETTINGS
// and the version it reports from VQ_TEST_VERSION, so that a package's
// application directory holding it updates from a local server to the
// package's own release. Built for the tests only: the shipped program
// carries no test switch.

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/context.h"

namespace {

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string settings = env_text("VQ_TEST_UPDATER_SETTINGS");
  const std::string version = env_text("VQ_TEST_VERSION");
  return vq::app::run_startup(
      [settings, version]() -> vq::base::Result<vq::runtime::Context> {
        auto context = vq::config::make_context();
        if (!context) return context;
        auto value = nlohmann::json::parse(settings, nullptr, false);
        if (value.is_discarded())
          return vq::base::make_error("VQ_TEST_UPDATER_SETTINGS is not JSON");
        context->config.plugins["updater"] = value;
        auto parsed = vq::base::Version::parse(version);
        if (!parsed) return vq::base::make_error("VQ_TEST_VERSION: " + parsed.message());
        context->config.version = version;
        context->package.version = std::move(parsed).value();
        return context;
      },
      std::vector<std::string>(argv, argv + argc));
}
