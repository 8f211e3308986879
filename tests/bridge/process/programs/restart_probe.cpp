// A small program for the process-control tests: a real application with
// the process service, between two recording services, that asks its own
// service to restart or exit and writes down what happens.
//
//   restart_probe <log> <action> [more arguments...]
//   action: restart | restart-when:<file> | exit:<JSON body of the call>
//
// The first run performs the action. A relaunched run (the log already
// holds a "start" line) only records how it was started and ends.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/process/process_service.h"
#include "runtime/app.h"
#include "runtime/service.h"

namespace {

namespace fs = std::filesystem;
using namespace vq;

std::string g_log;

void record(const std::string& line) {
  std::ofstream(g_log, std::ios::app) << line << "\n";
}

bool already_started() {
  std::ifstream in(g_log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("start ", 0) == 0) return true;
  }
  return false;
}

// Stands in for the single-instance guard: a file that exists while the
// service runs and is removed by its exit event.
std::string guard_file() {
  return g_log + ".guard";
}

class Recorder : public runtime::Service {
 public:
  Recorder(std::string name, bool guard) : runtime::Service(std::move(name)), guard_(guard) {}
  vq::base::Status setup(const runtime::AppHandle& app) override {
    if (guard_) std::ofstream(guard_file()) << getpid();
    app.add_cleanup_hook([n = name()] { record("cleanup " + n); });
    return {};
  }
  void on_exit(const runtime::AppHandle&) override {
    if (guard_) fs::remove(guard_file());
    record("exit-event " + name());
  }

 private:
  bool guard_;
};

runtime::Context probe_context() {
  runtime::Context context;
  context.config.product_name = "Probe";
  context.config.identifier = "app.velquin.restart-probe";
  context.package.name = "Probe";
  context.package.version = base::Version::parse("1.0.0").value();
  return context;
}

std::string answer_text(const window_shell::InvokeResponse& response) {
  if (auto* e = std::get_if<window_shell::ErrorResult>(&response)) return "!" + e->value.dump();
  if (auto* j = std::get_if<window_shell::JsonResult>(&response)) return j->text;
  return "bytes";
}

void call(const runtime::AppHandle& app, const std::string& command, nlohmann::json body) {
  auto service = app.service("process");
  bool failed = false;
  runtime::CommandResponder responder([&failed](window_shell::InvokeResponse r) {
    failed = std::holds_alternative<window_shell::ErrorResult>(r);
    record("answer " + answer_text(r));
  });
  runtime::CommandRequest request{command, std::move(body), {}, "main", "main", app, {}};
  service->commands().at(command).handler(std::move(request), responder);
  // A refused call leaves the program running; end it plainly.
  if (failed) (void)app.request_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  g_log = argv[1];
  const std::string action = argv[2];
  const bool relaunched = already_started();
  char exe[4096] = {};
  (void)readlink("/proc/self/exe", exe, sizeof exe - 1);
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  record("start " + nlohmann::json{{"pid", getpid()},
                                   {"ppid", getppid()},
                                   {"exe", exe},
                                   {"argv0", argv[0]},
                                   {"args", args},
                                   {"guard_exists", fs::exists(guard_file())}}
                        .dump());
  if (relaunched) return 0;

  runtime::AppBuilder builder(std::vector<std::string>(argv, argv + argc));
  builder.service(std::make_shared<Recorder>("first", /*guard=*/true));
  builder.service(std::make_shared<bridge::process::ProcessService>());
  builder.service(std::make_shared<Recorder>("last", /*guard=*/false));
  auto app = builder.build(probe_context());
  if (!app) {
    record("build failed: " + app.message());
    return 70;
  }
  const runtime::AppHandle handle = app->handle();

  std::atomic<bool> stop{false};
  std::thread waiter;
  // Ends a run that went wrong instead of hanging the test.
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !stop; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!stop) (void)handle.request_exit(99);
  });

  const int status = app->run([&](const runtime::AppHandle& h, runtime::RunEvent& event) {
    switch (event.kind) {
      case runtime::RunEvent::Kind::kReady:
        if (action == "restart") {
          (void)h.post_to_main_thread([h] { call(h, "restart", nlohmann::json::object()); });
        } else if (action.rfind("exit:", 0) == 0) {
          auto body = nlohmann::json::parse(action.substr(5));
          (void)h.post_to_main_thread([h, body] { call(h, "exit", body); });
        } else if (action.rfind("restart-when:", 0) == 0) {
          const std::string trigger = action.substr(13);
          record("ready");
          waiter = std::thread([h, trigger, &stop] {
            while (!stop && !fs::exists(trigger)) {
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!stop) {
              (void)h.post_to_main_thread([h] { call(h, "restart", nlohmann::json::object()); });
            }
          });
        }
        break;
      case runtime::RunEvent::Kind::kExitRequested:
        record("exit-requested " +
               (event.exit_code ? std::to_string(*event.exit_code) : std::string("none")));
        break;
      case runtime::RunEvent::Kind::kExit:
        record("run-exit");
        break;
      default:
        break;
    }
  });
  stop = true;
  watchdog.join();
  if (waiter.joinable()) waiter.join();
  record("end " + std::to_string(status));
  return status;
}
