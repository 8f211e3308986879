// The app service: what it tells about the application and its listener
// records.

#include "bridge/services/app_service.h"

#include <gtest/gtest.h>

#include "base/platform.h"
#include "bridge/services/service_harness.h"

namespace vq::bridge {
namespace {

using nlohmann::json;
using test::Answer;
using test::call;
using test::run_app;

// The tests call the app service's commands from the worker thread that run_app starts inside a
// live application, and compare whole answers, so both the success flag and the JSON value count.
// The listener test also reads the records straight from the service object with listeners(), to
// see what a command left behind. The service is a local declared before run_app, which joins its
// worker before returning, so it outlives every call made on it.
TEST(AppService, TellsTheApplicationsNameVersionsAndPackaging) {
  VQ_REQUIRE_DISPLAY();
  services::AppService service;
  run_app({}, [&](const runtime::AppHandle& app) {
    EXPECT_EQ(call(service, app, "name"), (Answer{true, "Velquin"}));
    EXPECT_EQ(call(service, app, "version"), (Answer{true, "0.2.15"}));
    EXPECT_EQ(call(service, app, "identifier"), (Answer{true, "app.velquin.desktop.test"}));
    EXPECT_EQ(call(service, app, "quarn_version"), (Answer{true, "2.11.5"}));
    EXPECT_EQ(call(service, app, "supports_multiple_windows"), (Answer{true, true}));
    // An unpacked Linux build names no bundle type.
    ASSERT_FALSE(base::current_platform().bundle_type.has_value());
    // Having no bundle type is still a success: the value is JSON null, not an error.
    EXPECT_EQ(call(service, app, "bundle_type"), (Answer{true, nullptr}));
  });
}

TEST(AppService, KeepsListenersPerEventUntilTheirPageRemovesThem) {
  VQ_REQUIRE_DISPLAY();
  services::AppService service;
  test::HarnessOptions options;
  // The second window supplies another calling page, so equal ids from different pages can be told
  // apart.
  options.windows = {{"main", {}}, {"other", {}}};
  run_app(options, [&](const runtime::AppHandle& app) {
    // Registering takes the id inside a channel string, 7 becoming `__CHANNEL__:7`, while removing
    // takes the bare number.
    auto listen = [&](const char* event, uint32_t id, const char* caller = "main") {
      return call(service, app, "register_listener",
                  json{{"event", event}, {"handler", "__CHANNEL__:" + std::to_string(id)}}, caller);
    };
    auto remove = [&](const char* event, uint32_t id, const char* caller = "main") {
      return call(service, app, "remove_listener", json{{"event", event}, {"id", id}}, caller);
    };
    EXPECT_EQ(listen("back-button", 7), (Answer{true, nullptr}));
    EXPECT_EQ(listen("back-button", 9), (Answer{true, nullptr}));
    EXPECT_EQ(listen("back-button", 7, "other").ok, true);
    EXPECT_EQ(listen("other-event", 7).ok, true);
    // Records keep the order of registration, and the second 7 belongs to `other`, so it does not
    // replace the one from `main`.
    EXPECT_EQ(service.listeners("back-button"), (std::vector<uint32_t>{7, 9, 7}));

    // By event, id and calling page: another page's listener 7 stays.
    EXPECT_EQ(remove("back-button", 7), (Answer{true, nullptr}));
    EXPECT_EQ(service.listeners("back-button"), (std::vector<uint32_t>{9, 7}));
    EXPECT_EQ(service.listeners("other-event"), (std::vector<uint32_t>{7}));
    // Removing what is not there changes nothing and is no error.
    EXPECT_EQ(remove("back-button", 7), (Answer{true, nullptr}));
    EXPECT_EQ(remove("never", 1), (Answer{true, nullptr}));
    EXPECT_EQ(remove("back-button", 7, "other").ok, true);
    EXPECT_EQ(service.listeners("back-button"), (std::vector<uint32_t>{9}));

    // A bare number is refused even as a string, because the channel prefix is required.
    EXPECT_EQ(
        call(service, app, "register_listener", json{{"event", "e"}, {"handler", "7"}}).error(),
        "invalid args `handler` for command `register_listener`: invalid channel value "
        "`7`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(call(service, app, "register_listener", json{{"handler", "__CHANNEL__:1"}}).error(),
              "invalid args `event` for command `register_listener`: command register_listener "
              "missing required key event");
    // The id must fit an unsigned 32-bit integer, so -1 fails while the arguments are read.
    EXPECT_EQ(call(service, app, "remove_listener", json{{"event", "e"}, {"id", -1}}).error(),
              "invalid args `id` for command `remove_listener`: invalid value: integer `-1`, "
              "expected u32");
    // The refused registration for `e` left no record.
    EXPECT_TRUE(service.listeners("e").empty());
  });
}

}  // namespace
}  // namespace vq::bridge
