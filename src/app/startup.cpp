#include "app/startup.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "bridge/opener/opener_service.h"
#include "bridge/process/process_service.h"
#include "bridge/services/install_bridge.h"
#include "deep_link/deep_link_service.h"
#include "runtime/app.h"
#include "single_instance/service/single_instance_service.h"
#include "updater/service/updater_service.h"

namespace vq::app {

namespace {

// One line on stderr, whatever the message holds.
void write_line(std::string text) {
  for (auto& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

struct ContextJob {
  const ContextFunction* make_context;
  std::optional<base::Result<runtime::Context>> result;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "vq-context");
  try {
    job->result.emplace((*job->make_context)());
  } catch (abi::__forced_unwind&) {
    throw;  // pthread_exit: let the thread end; no result is left behind
  } catch (...) {
    // Ended abnormally: no result.
  }
  return nullptr;
}

}  // namespace

ContextOutcome build_context_on_thread(const ContextFunction& make_context) {
  ContextJob job{&make_context, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    write_line(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    return ContextOutcome{std::nullopt, kStartupFailureStatus};
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::string line = "the generated application context failed during creation";
    if (job.result) line += ": " + job.result->message();
    write_line(std::move(line));
    return ContextOutcome{std::nullopt, kStartupFailureStatus};
  }
  return ContextOutcome{std::move(*job.result).value(), 0};
}

int run_startup(const ContextFunction& make_context, std::vector<std::string> args) {
  runtime::AppBuilder builder(std::move(args));
  // The page bridge and its built-in services come first, as the shell's
  // own core services.
  bridge::services::install_bridge(builder);
  // Services are registered in their fixed order: single-instance guard
  // (first: a second instance hands over and exits while it is initialised),
  // deep links, external opener, updater, process control.
  builder.service(std::make_shared<single_instance::service::SingleInstanceService>(
      single_instance::service::focus_main_window));
  builder.service(std::make_shared<deep_link::DeepLinkService>());
  builder.service(std::make_shared<bridge::opener::OpenerService>());
  builder.service(std::make_shared<updater::service::UpdaterService>());
  builder.service(std::make_shared<bridge::process::ProcessService>());
  builder.setup(setup_main_window);

  ContextOutcome outcome = build_context_on_thread(make_context);
  if (!outcome.context) return outcome.failure_status;

  auto app = builder.build(std::move(*outcome.context));
  if (!app) {
    write_line("error while running velquin application: " + app.message());
    return kStartupFailureStatus;
  }
  return app->run();
}

}  // namespace vq::app
