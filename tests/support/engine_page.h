#pragma once
// Runs one page in this process on the real engine: the real context and
// permission table with the page bridge, the services a suite adds, and a
// `main` window on http://localhost:3000 (the origin the table grants).
// The page reports with POST /report/<name> (the JSON of a value) and ends
// the run with /report/done, or by closing its window; a watchdog ends a run
// that does neither.

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/app.h"
#include "runtime/context.h"

namespace vq::test {

struct EnginePage {
  std::string html;                                // served at /
  std::string content_security_policy;             // sent with / when not empty
  std::map<std::string, std::string> extra_pages;  // path -> html
  // Extra pages that take this long to answer.
  std::map<std::string, std::chrono::milliseconds> page_delays;
  std::chrono::seconds limit{30};
  // Sends the process's standard error to the run's record while it runs.
  bool capture_standard_error = false;
  // Changes the program's context before the application is built.
  std::function<void(runtime::Context&)> configure;
  // Registers the suite's services beside the bridge.
  std::function<void(runtime::AppBuilder&)> add_services;
  // Runs on a test thread once the page reported `ready` (when set).
  std::function<void(const runtime::AppHandle&)> on_ready;
  // `main` brings its page back as the program's does.
  bool page_recovery = false;
};

struct EnginePageRun {
  std::map<std::string, nlohmann::json> reports;
  std::string build_error;     // the application could not be built
  std::string standard_error;  // with capture_standard_error: what the process wrote
  std::string invoke_key;      // the bridge's key of this run
  bool timed_out = false;
  int exit_status = -1;

  // The report `name`, or "<no report>".
  const nlohmann::json& at(const std::string& name) const;
};

// A port already taken, a context that cannot be made and a page that does
// not finish are test failures; a build error is left to the caller.
EnginePageRun run_engine_page(const EnginePage& page);

}  // namespace vq::test
