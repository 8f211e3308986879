#include "single_instance/service/single_instance_service.h"

#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "base/worker_pool.h"
#include "runtime/opened_url_args.h"
#include "runtime/window.h"
#include "single_instance/launch_hand_over.h"

namespace vq::single_instance::service {
namespace {

constexpr const char* kTarget = "single_instance";

}  // namespace

SingleInstanceService::SingleInstanceService(SecondInstanceCallback callback)
    : runtime::Service("single-instance"), callback_(std::move(callback)) {}

SingleInstanceService::~SingleInstanceService() {
  if (listener_) listener_->stop();
}

base::Status SingleInstanceService::setup(const runtime::AppHandle& app) {
  const std::string path = single_instance_socket_path(app.context().config.identifier);
  const NotifyResult notified = hand_over_launch(app.context().config.identifier, app.args());
  switch (notified.outcome) {
    case NotifyOutcome::kDelivered:
      // Hand-over done: leave before anything else starts.
      std::fflush(nullptr);
      ::_exit(0);
    case NotifyOutcome::kFailed:
      VQ_LOG_DEBUG(kTarget, "single_instance failed to notify - launching normally: {}",
                   notified.error);
      return {};
    case NotifyOutcome::kNoListener:
      break;
  }
  ::unlink(path.c_str());
  auto listener = InstanceListener::bind(path);
  if (!listener) {
    VQ_LOG_ERROR(kTarget,
                 "single_instance failed to listen to other processes - launching normally: {}",
                 listener.message());
    return {};
  }
  listener_ = std::move(listener).value();
  base::WorkerPool::global().post([listener = listener_, app, callback = callback_] {
    const std::vector<std::string> schemes = runtime::configured_url_schemes(app.context().config);
    listener->serve(
        [&](InstanceMessage message) {
          // A later launch by the desktop carries the opened URL as an
          // argument; it reaches the program as macOS would deliver it to the
          // running instance.
          auto urls = runtime::opened_urls_in_arguments(message.arguments, schemes);
          callback(app, std::move(message.arguments), std::move(message.working_directory));
          if (!urls.empty()) (void)app.deliver_opened_urls(std::move(urls));
        },
        [](const std::string& error) {
          VQ_LOG_DEBUG(kTarget, "single_instance failed to be notified: {}", error);
        });
  });
  return {};
}

void SingleInstanceService::on_exit(const runtime::AppHandle& app) {
  // Only the instance that bound the socket removes it: the file of another
  // user, or of a running guard this launch could not reach, is not ours.
  if (!listener_) return;
  listener_->stop();
  ::unlink(single_instance_socket_path(app.context().config.identifier).c_str());
}

void focus_main_window(const runtime::AppHandle& app, std::vector<std::string>, std::string) {
  if (auto main = app.get_window("main")) (void)main->set_focus();
}

}  // namespace vq::single_instance::service
