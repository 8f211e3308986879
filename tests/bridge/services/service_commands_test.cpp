// The built-in services against the permission table the program ships:
// every command the table lets pages call is served, under the service name
// pages address.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "bridge/services/app_service.h"
#include "bridge/services/image_service.h"
#include "bridge/services/menu_service.h"
#include "bridge/services/path_service.h"
#include "bridge/services/webview_service.h"
#include "bridge/services/window_service.h"
#include "config/context.h"

namespace vq::bridge {
namespace {

// Commands of `service` in the shipped table ("plugin:<service>|<command>").
std::set<std::string> allowed_commands(const std::string& service) {
  auto context = config::make_context();
  EXPECT_TRUE(context.ok()) << context.message();
  std::set<std::string> out;
  if (!context) return out;
  const std::string prefix = "plugin:" + service + "|";
  for (const auto& [name, entries] : context->permissions->allowed) {
    if (name.starts_with(prefix)) out.insert(name.substr(prefix.size()));
  }
  return out;
}

std::set<std::string> served(const runtime::Service& service) {
  std::set<std::string> out;
  for (const auto& [name, command] : service.commands()) out.insert(name);
  return out;
}

TEST(BuiltInServices, ServeEveryCommandTheTableAllows) {
  const std::shared_ptr<runtime::Service> services[] = {
      std::make_shared<services::PathService>(), std::make_shared<services::WindowService>(),
      std::make_shared<services::WebviewService>(), std::make_shared<services::AppService>()};
  for (const auto& service : services) {
    SCOPED_TRACE(service->name());
    const std::set<std::string> allowed = allowed_commands(service->name());
    EXPECT_FALSE(allowed.empty());
    const std::set<std::string> have = served(*service);
    for (const auto& command : allowed) EXPECT_TRUE(have.count(command)) << command;
  }
  // Beyond the table: only the webview's print (window.print) and zoom keys.
  EXPECT_EQ(served(services::WebviewService()).size(), allowed_commands("webview").size() + 2);
  EXPECT_EQ(served(services::WindowService()), allowed_commands("window"));
  EXPECT_EQ(served(services::AppService()), allowed_commands("app"));
  EXPECT_EQ(served(services::PathService()), allowed_commands("path"));
}

TEST(BuiltInServices, ImageAndMenuAreRoutedToButServeNothing) {
  // The table allows image and menu commands, so calls get through the
  // permission check and fail at routing as unknown commands.
  EXPECT_FALSE(allowed_commands("image").empty());
  EXPECT_FALSE(allowed_commands("menu").empty());
  EXPECT_EQ(services::ImageService().name(), "image");
  EXPECT_EQ(services::MenuService().name(), "menu");
  EXPECT_TRUE(services::ImageService().commands().empty());
  EXPECT_TRUE(services::MenuService().commands().empty());
}

}  // namespace
}  // namespace vq::bridge
