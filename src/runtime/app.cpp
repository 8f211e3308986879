/*
 * Gathers services, a setup step and a menu, then turns them into one AppInner that the App, its
 * handles and the services all share. build() rejects duplicate service names before it starts the
 * platform, then wires the work queue to the event loop, registers the content scheme and brings
 * up the services. Nothing set with setup() runs here: it is stored for the moment the loop
 * starts, and App::run only forwards to AppInner.
 */
#include "runtime/app.h"

#include <fmt/format.h>

#include <set>

#include "runtime/app_inner.h"
#include "runtime/asset_server.h"
#include "runtime/service.h"
#include "window_shell/backend.h"

namespace vq::runtime {

AppBuilder::AppBuilder(std::vector<std::string> args) : args_(std::move(args)) {}

AppBuilder& AppBuilder::core_service(std::shared_ptr<Service> service) {
  core_services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::service(std::shared_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupFn setup) {
  setup_ = std::move(setup);
  return *this;
}

AppBuilder& AppBuilder::menu(window_shell::MenuModel menu) {
  menu_ = std::move(menu);
  return *this;
}

base::Result<App> AppBuilder::build(Context context) {
  // Worked out first because context is moved into AppInner further down; product_name wins over
  // the package name.
  window_shell::MenuModel menu =
      menu_
          ? *menu_
          : window_shell::standard_menu(context.config.product_name.value_or(context.package.name));

  // Core services a and registered b, c give a, b, c. AppInner keeps this order for opened URLs
  // and exit too.
  std::vector<std::shared_ptr<Service>> all = core_services_;
  all.insert(all.end(), services_.begin(), services_.end());
  std::set<std::string, std::less<>> names;
  for (const auto& service : all) {
    if (!names.insert(service->name()).second) {
      return base::make_error(
          fmt::format("a service named `{}` is already registered", service->name()));
    }
  }

  // The event loop and the handle; this thread is the main thread from now on.
  auto backend = window_shell::make_platform_backend();
  VQ_TRY(backend->init());
  if (!context.default_window_icon.rgba.empty()) {
    backend->set_default_icon(context.default_window_icon);
  }
  auto inner = std::make_shared<AppInner>(std::move(context), args_, std::move(backend));
  inner->menu = std::move(menu);
  inner->setup = setup_;
  // The queue is a member of AppInner, so a strong pointer in its wake function would keep the
  // object alive forever. The inner callback locks again because it may run later.
  std::weak_ptr<AppInner> weak = inner;
  inner->queue.set_wake([weak] {
    if (auto self = weak.lock()) {
      self->backend->wake([weak] {
        if (auto s = weak.lock()) s->queue.drain();
      });
    }
  });
  // Set before any setup runs, so a service can already look up the others through its handle.
  inner->set_services(all);

  AppHandle handle(inner);
  const nlohmann::json& plugins = inner->context.config.plugins;
  // Services keep handles; a failed build drops them so nothing stays alive.
  auto fail = [&inner](base::Error error) {
    inner->set_services({});
    inner->state.clear();
    return error;
  };
  // The application's own content, served before any web view exists, so
  // every web view (those of configured windows too) knows the scheme.
  if (auto status = inner->register_uri_scheme(
          std::string(kAppContentScheme),
          [assets = inner->context.assets](window_shell::UriSchemeRequest request,
                                           window_shell::UriSchemeResponder responder) {
            responder.respond(answer_asset_request(assets, request));
          });
      !status) {
    return fail(status.error());
  }
  // Each service is configured and set up before the next is configured, so a setup can rely on
  // earlier services. One without an entry under plugins receives a null JSON value.
  for (const auto& service : all) {
    nlohmann::json settings;
    if (plugins.is_object()) {
      auto it = plugins.find(service->name());
      if (it != plugins.end()) settings = *it;
    }
    if (auto status = service->configure(settings); !status) {
      return fail(base::make_error(
          fmt::format("Error deserializing 'plugins.{}' within your Quarn configuration: {}",
                      service->name(), status.message())));
    }
    if (auto status = service->setup(handle); !status) return fail(status.error());
  }
  return App(std::move(inner));
}

int App::run(RunCallback callback) {
  return handle_.inner().run(std::move(callback));
}

}  // namespace vq::runtime
