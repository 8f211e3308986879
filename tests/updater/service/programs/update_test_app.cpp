// The program's startup with the updater's settings (`plugins.updater`)
// taken from the JSON text in VQ_TEST_UPDATER_SETTINGS, so that a test can
// point it at a local update server and its own signing key. Everything else
// is the shipped program's.

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/context.h"

int main(int argc, char** argv) {
  const char* settings = std::getenv("VQ_TEST_UPDATER_SETTINGS");
  const std::string text = settings != nullptr ? settings : "";
  return vq::app::run_startup(
      [text]() -> vq::base::Result<vq::runtime::Context> {
        auto context = vq::config::make_context();
        if (!context) return context;
        // Text that is not JSON stays a string, which the updater refuses, so
        // the start-up fails the way a bad configuration does.
        auto value = nlohmann::json::parse(text, nullptr, false);
        context->config.plugins["updater"] = value.is_discarded() ? nlohmann::json(text) : value;
        return context;
      },
      std::vector<std::string>(argv, argv + argc));
}
