/*
 * Turns a scenario script and its options into one engine run with the test service granted and
 * added, and returns the run's results together with that service's log.
 */
#include "bridge/host/bridge_page.h"

#include <gtest/gtest.h>

#include "support/scenario_page.h"

namespace vq::test {

PageRun run_bridge_page(const std::string& body_script, const PageOptions& options) {
  PageRun run;
  run.log = std::make_shared<TestServiceLog>();
  EnginePage page;
  page.html = scenario_page(kPagePrelude, body_script, options.head);
  page.content_security_policy = options.content_security_policy;
  page.extra_pages = options.extra_pages;
  page.page_delays = options.page_delays;
  page.limit = options.limit;
  page.capture_standard_error = true;
  page.configure = [](runtime::Context& context) { grant_test_service(context); };
  page.add_services = [log = run.log](runtime::AppBuilder& builder) {
    builder.service(std::make_shared<TestService>(log));
  };
  page.on_ready = options.on_ready;
  // Assigns the base part alone, so the log set at the start stays in `run`.
  static_cast<EnginePageRun&>(run) = run_engine_page(page);
  if (!run.build_error.empty()) ADD_FAILURE() << run.build_error;
  return run;
}

}  // namespace vq::test
