// The deep-link path in a real application on the engine: URLs the program
// is opened with (at launch, later, or through a second launch) reach the
// deep-link service, its listeners and the page, and OAuth callbacks among
// them are relayed into the main window.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/deep_link_relay.h"
#include "app/main_window.h"
#include "bridge/host/bridge_runtime.h"
#include "bridge/services/install_bridge.h"
#include "common/test_http_server.h"
#include "config/context.h"
#include "deep_link/deep_link_service.h"
#include "deep_link/payload.h"
#include "deep_link/state.h"
#include "runtime/window.h"
#include "single_instance/service/single_instance_service.h"
#include "support/engine_support.h"
#include "support/log_capture.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Runs the real application once per case and observes deep links from outside. AppRun builds the
// app, runs its loop on the test's thread and starts the scenario on a second thread when the loop
// is ready; the scenario delivers URLs, waits for effects and, by returning, ends the run. Results
// travel back through locals captured by reference, which the test checks after go() has joined
// that thread. Listeners report through Ear, pages through a local HTTP server and the relay
// through captured log records. This limit bounds each wait and, through the watchdog, the whole
// run.
constexpr auto kLimit = 30s;

Strings hrefs(const std::vector<url::Url>& urls) {
  Strings out;
  for (const auto& u : urls) out.push_back(u.href());
  return out;
}

std::vector<url::Url> urls(const Strings& texts) {
  std::vector<url::Url> out;
  // Takes the value without a check, so callers must pass texts that parse.
  for (const auto& t : texts) out.push_back(url::Url::parse(t).value());
  return out;
}

// What a native listener heard: each event's URLs and the service's current
// list at that moment.
struct Heard {
  // Compared with the id that on_open_url() returned, to show that the event names its
  // subscription.
  std::uint32_t id;
  Strings urls;
  // Empty optional and empty list differ: the first means nothing has been delivered yet, the
  // second that the last delivery held no URLs.
  std::optional<Strings> current_then;
};

// Collects events on the thread that runs the listener and lets the scenario thread wait for them.
// It is held by shared pointer, because the listener inside the app keeps its own hold on it.
class Ear {
 public:
  void add(Heard h) {
    {
      std::lock_guard lock(m_);
      heard_.push_back(std::move(h));
    }
    // Notifies after the lock is released, so the woken thread doesn't run straight into a held
    // mutex.
    cv_.notify_all();
  }
  // The count is a running total since the start, not the number of new events: after wait_for(1)
  // the next wait is wait_for(2). Returns false when the limit passes first.
  bool wait_for(size_t count) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, kLimit, [&] { return heard_.size() >= count; });
  }
  std::vector<Heard> get() {
    // Returns a copy made under the lock, so the caller can read it while more events come in.
    std::lock_guard lock(m_);
    return heard_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
};

std::optional<Strings> current_of(const deep_link::DeepLink& deep_link) {
  auto current = deep_link.current();
  // Keeps "no delivery yet" apart from "a delivery without URLs", which several tests compare.
  if (!current) return std::nullopt;
  return hrefs(*current);
}

// Listens to deep-link://new-url through the service's native subscription.
base::Result<std::uint32_t> listen(const runtime::AppHandle& app, std::shared_ptr<Ear> ear) {
  auto deep_link = app.state<deep_link::DeepLink>();
  if (!deep_link) return base::make_error("no deep-link state");
  // The current list is read inside the callback, while the event is being handled. This is how a
  // test can tell whether a delivery is emitted before or after it becomes current.
  return deep_link->on_open_url([ear, deep_link](const deep_link::OpenUrlEvent& e) {
    ear->add(Heard{e.id, hrefs(e.urls), current_of(*deep_link)});
  });
}

// A command of a registered service, called as the bridge calls it.
window_shell::InvokeResponse call(const runtime::AppHandle& app, const std::string& service,
                                  const std::string& command, json body = json::object()) {
  std::promise<window_shell::InvokeResponse> answer;
  runtime::CommandRequest request;
  request.command = command;
  request.body = std::move(body);
  // Both labels are "main", so the handler sees a call from the main window's own webview.
  request.window_label = request.webview_label = "main";
  request.app = app;
  app.service(service)->commands().at(command).handler(
      request, runtime::CommandResponder(
                   [&](window_shell::InvokeResponse r) { answer.set_value(std::move(r)); }));
  // Blocks until the responder is used. The wait also keeps answer alive for the lambda, which
  // holds it by reference.
  return answer.get_future().get();
}

json ok_json(const window_shell::InvokeResponse& r) {
  // Any other kind of response becomes a string that no test expects, so the comparison fails with
  // a readable value instead of an exception.
  if (!std::holds_alternative<window_shell::JsonResult>(r)) return "<not a JSON success>";
  return json::parse(std::get<window_shell::JsonResult>(r).text);
}

// Builds the application the way the program does (the program's context,
// the bridge, the deep-link service), with the test's arguments, extra
// services and setup step; runs it on this thread and `scenario` on another
// once the loop is ready. The scenario's end ends the run.
struct AppRun {
  // The first entry is the program name; only what follows can be a link.
  Strings args{"velquin"};
  // Registered ahead of the deep-link service, for tests that need another service in front of it.
  std::vector<std::shared_ptr<runtime::Service>> services_before;
  std::function<base::Status(runtime::App&)> setup;
  std::function<void(const runtime::AppHandle&)> scenario;
  // Differs from the program's own identifier. Names derived from it, such as the socket path in
  // the second-launch test, are therefore separate from those of the real program.
  std::string identifier = "app.velquin.desktop.deeplink-test";

  std::vector<std::string> run_events;  // "opened <urls>", "ready", ...
  bool timed_out = false;

  // Fatal assertions in here leave only go(), so a test that needs proof that the app ran must
  // check a result set during the run.
  void go() {
    auto context = config::make_context();
    ASSERT_TRUE(context.ok()) << context.message();
    context->config.identifier = identifier;
    runtime::AppBuilder builder(args);
    bridge::services::install_bridge(builder);
    for (auto& s : services_before) builder.service(s);
    builder.service(std::make_shared<deep_link::DeepLinkService>());
    if (setup) builder.setup(setup);
    auto app = builder.build(std::move(*context));
    ASSERT_TRUE(app.ok()) << app.message();
    const runtime::AppHandle handle = app->handle();
    // Ends a run that hangs; without it a scenario stuck in a wait would block the loop below and
    // the join after it.
    Watchdog dog(handle, std::chrono::duration_cast<std::chrono::seconds>(kLimit));
    std::thread scenario_thread;
    // Occupies this thread until the exit request, so the scenario can't run here. The callback
    // records events in the order in which the loop reports them.
    const int status = app->run([&](const runtime::AppHandle& h, runtime::RunEvent& event) {
      switch (event.kind) {
        case runtime::RunEvent::Kind::kOpened:
          run_events.push_back("opened " + json(hrefs(event.urls)).dump());
          break;
        case runtime::RunEvent::Kind::kReady:
          run_events.push_back("ready");
          // A separate thread lets the scenario wait for deliveries that the main thread has yet
          // to carry out; waiting on the main thread would block the very work it waits for. The
          // handle is captured by copy, because the callback's parameter is gone once the callback
          // returns.
          scenario_thread = std::thread([this, h] {
            // A failed ASSERT in the scenario returns only from the scenario, so the exit request
            // that follows is still made.
            if (scenario) scenario(h);
            (void)h.request_exit(0);
          });
          break;
        default:
          break;
      }
    });
    // Not joinable if the loop ended before it was ready. After the join everything the scenario
    // wrote can be read without a lock.
    if (scenario_thread.joinable()) scenario_thread.join();
    dog.stop();
    timed_out = dog.fired();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(timed_out) << "the scenario did not finish in time";
  }
};

// Waits until the main thread has run everything posted before this call
// (a delivery's listeners run before it becomes current).
void settle(const runtime::AppHandle& app) {
  std::promise<void> done;
  // Relies on posted work running in order: once this task runs, earlier tasks have finished. If
  // posting fails, the assertion returns before the wait, which would otherwise never end.
  ASSERT_TRUE(app.post_to_main_thread([&] { done.set_value(); }));
  done.get_future().wait();
}

bool focused(const runtime::Window& window) {
  auto result = window.is_focused();
  // An error counts as not focused, so polling simply goes on.
  return result && *result;
}

class DeepLinkEngine : public ::testing::Test {
 protected:
  void SetUp() override { VQ_REQUIRE_DISPLAY(); }
};

TEST_F(DeepLinkEngine, LaunchArgumentsOfTheSchemeAreCurrentWhenSetupRunsAndReachNoListener) {
  struct Case {
    Strings args;
    std::optional<Strings> current;
  };
  // In the first case the flag and the https address are dropped and the order is kept. The scheme
  // is matched without regard to case and comes back in lower case, while the host "Other" keeps
  // its capital. The second case has no link at all, so no delivery takes place and the current
  // list stays unset.
  const Case cases[] = {
      {{"velquin", "--flag", "velquin://auth/callback?code=1", "https://a.test/",
        "VELQUIN://Other/p"},
       Strings{"velquin://auth/callback?code=1", "velquin://Other/p"}},
      {{"velquin", "https://a.test/", "notes.txt"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto ear = std::make_shared<Ear>();
    std::optional<Strings> at_setup;
    bool setup_ran = false;
    json command_answer;
    AppRun run;
    run.args = c.args;
    run.setup = [&](runtime::App& app) {
      setup_ran = true;
      // Read before listening, to show that the launch links are already in place when setup runs.
      at_setup = current_of(*app.handle().state<deep_link::DeepLink>());
      auto id = listen(app.handle(), ear);
      return id ? base::Status() : base::Status(id.error());
    };
    run.scenario = [&](const runtime::AppHandle& app) {
      command_answer = ok_json(call(app, "deep-link", "get_current"));
    };
    run.go();
    ASSERT_TRUE(setup_ran);
    EXPECT_EQ(at_setup, c.current);
    // json() is null: the command answers null when nothing was delivered.
    EXPECT_EQ(command_answer, c.current ? json(*c.current) : json());
    EXPECT_TRUE(ear->get().empty()) << "the launch delivery came before anyone listened";
    Strings expected_events;
    // The opened event comes before ready, and it is absent when the arguments held no link.
    if (c.current) expected_events.push_back("opened " + json(*c.current).dump());
    expected_events.push_back("ready");
    EXPECT_EQ(run.run_events, expected_events);
  }
}

TEST_F(DeepLinkEngine, EachDeliveryIsEmittedThenReplacesTheCurrentList) {
  auto ear = std::make_shared<Ear>();
  std::uint32_t listener_id = 0;
  std::optional<Strings> final_current;
  json final_answer;
  AppRun run;
  run.setup = [&](runtime::App& app) {
    auto id = listen(app.handle(), ear);
    if (!id) return base::Status(id.error());
    listener_id = *id;
    return base::Status();
  };
  run.scenario = [&](const runtime::AppHandle& app) {
    // Before any delivery the command answers null, not an empty list.
    EXPECT_EQ(ok_json(call(app, "deep-link", "get_current")), json());
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://auth/callback?code=a", "velquin://b"})));
    // Waiting after each delivery keeps the steps apart, so the list recorded with the next event
    // can be attributed to a single delivery.
    ASSERT_TRUE(ear->wait_for(1));
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://c"})));
    ASSERT_TRUE(ear->wait_for(2));
    // A delivery whose URLs were all dropped still counts.
    ASSERT_TRUE(app.deliver_opened_urls({}));
    ASSERT_TRUE(ear->wait_for(3));
    // The event is heard before the list is replaced, so without this wait the third delivery
    // might not yet be current when the page-like emits follow.
    settle(app);
    // Anyone may emit the event (a page does so through the bridge): the
    // listener hears it, the current list stays the delivery's.
    auto runtime = bridge::host::bridge_runtime(app);
    ASSERT_TRUE(runtime);
    // Braces make a JSON list with one string, the form the listener accepts. The next two
    // payloads, a bare string and a list with a number in it, are not passed on to the listener,
    // which is why the total stops at four.
    ASSERT_TRUE(runtime->events().emit(deep_link::kNewUrlEvent, json{"velquin://from-page"}));
    ASSERT_TRUE(runtime->events().emit(deep_link::kNewUrlEvent, json("velquin://not-a-list")));
    ASSERT_TRUE(runtime->events().emit(deep_link::kNewUrlEvent, json{"velquin://x", 5}));
    ASSERT_TRUE(ear->wait_for(4));
    final_current = current_of(*app.state<deep_link::DeepLink>());
    final_answer = ok_json(call(app, "deep-link", "get_current"));
  };
  run.go();

  const auto heard = ear->get();
  ASSERT_EQ(heard.size(), 4u);
  // Each row pairs the URLs heard with the list that was current at that moment, which is the one
  // before: row 2 hears c while a and b are current. The last row is an emit, not a delivery, and
  // sees the empty list left by the third delivery.
  const std::vector<std::pair<Strings, std::optional<Strings>>> expected{
      {{"velquin://auth/callback?code=a", "velquin://b"}, std::nullopt},
      {{"velquin://c"}, Strings{"velquin://auth/callback?code=a", "velquin://b"}},
      {{}, Strings{"velquin://c"}},
      {{"velquin://from-page"}, Strings{}},
  };
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].id, listener_id);
    EXPECT_EQ(heard[i].urls, expected[i].first);
    EXPECT_EQ(heard[i].current_then, expected[i].second) << "emitted after replacing";
  }
  // Still the empty list of the third delivery: an emitted event doesn't become current.
  EXPECT_EQ(final_current, Strings{});
  EXPECT_EQ(final_answer, json::array());
}

// The program's setup step around a relay of the test's choosing: `main` on
// the test's server, the launch links relayed, later ones followed.
std::function<base::Status(runtime::App&)> main_window_setup(std::string address,
                                                             app::OAuthRelay relay) {
  // Address and relay are captured by value, because the step runs later, inside build(). The
  // relay holds a plain pointer to the test's record, which must therefore outlive the run.
  return [address = std::move(address), relay](runtime::App& app) -> base::Status {
    auto deep_link = app.handle().state<deep_link::DeepLink>();
    // Taken once, before the window exists, and relayed after it does.
    const auto launch = deep_link->current();
    auto handler = app::make_navigation_handler(
        app::ServiceHosts{"velquin.test", "www.velquin.test"}, [](const std::string&) {});
    auto window =
        app::main_window_builder(url::Url::parse(address).value(), std::move(handler)).build(app);
    if (!window) return window.error();
    // Comes after the window is built, since a relay without a main window ends in a warning and
    // still marks the target as relayed. Later links are followed from the next line on, so the
    // launch links aren't relayed twice.
    if (launch) app::relay_deep_links(app.handle(), *launch, relay);
    return app::follow_deep_links(app.handle(), *deep_link, relay);
  };
}

// Waits until `n` requests for `path` have arrived; returns them.
std::vector<RecordedRequest> wait_for_requests(const TestHttpServer& server,
                                               const std::string& path, size_t n) {
  std::vector<RecordedRequest> found;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  do {
    // The server returns all requests since its start, so the list is rebuilt on each pass;
    // otherwise earlier ones would be counted again.
    found.clear();
    for (const auto& r : server.requests()) {
      if (r.path == path) found.push_back(r);
    }
    if (found.size() >= n) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  // May hold fewer than n when time runs out, so callers check the size.
  return found;
}

TEST_F(DeepLinkEngine, CallbacksAreRelayedIntoMainOnceInARowWithTheirQuery) {
  TestHttpServer server;
  server.page("/", "<!doctype html><title>app</title>");
  server.page("/auth/callback", "<!doctype html><title>callback</title>");
  server.start();
  const std::string page = server.origin("localhost") + "/auth/callback";
  app::relay::RelayedTargetRecord record;
  // Created before the run so that records from setup are captured too.
  LogCapture log;

  std::string url_after_launch;
  std::vector<RecordedRequest> callbacks;
  AppRun run;
  // The fragment is there to be lost: the expected address ends after the query.
  run.args = {"velquin", "velquin://auth/callback?code=abc&state=x%20y#frag"};
  run.setup = main_window_setup(server.origin("localhost") + "/", {page, &record});
  run.scenario = [&](const runtime::AppHandle& app) {
    ASSERT_EQ(wait_for_requests(server, "/auth/callback", 1).size(), 1u);
    // The web view reports its address once the load is under way.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls, because the request can reach the server before the web view reports the new address.
    // On timeout the last value stays in url_after_launch and fails the check after the run.
    do {
      auto url = app.get_window("main")->url();
      url_after_launch = url ? *url : url.message();
      if (url_after_launch == page + "?code=abc&state=x%20y") break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    // The same callback again, a link that is no callback, then B, then A.
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://auth/callback?code=abc&state=x%20y"})));
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://settings/profile"})));
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://auth/callback?code=b"})));
    // Waits for B to arrive before A is sent again, so the requests come in a known order. A is
    // then accepted, because only the target just before it counts as a repeat.
    ASSERT_EQ(wait_for_requests(server, "/auth/callback", 2).size(), 2u);
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://auth/callback?code=abc&state=x%20y"})));
    callbacks = wait_for_requests(server, "/auth/callback", 3);
  };
  run.go();

  EXPECT_EQ(url_after_launch, page + "?code=abc&state=x%20y");
  ASSERT_EQ(callbacks.size(), 3u);
  EXPECT_EQ(callbacks[0].param("code"), "abc");
  // The address keeps "%20", while param() returns the decoded space.
  EXPECT_EQ(callbacks[0].param("state"), "x y");
  EXPECT_EQ(callbacks[1].param("code"), "b");
  EXPECT_EQ(callbacks[2].param("code"), "abc");
  // Only the repeat was written down; the settings link left no trace.
  const std::vector<CapturedRecord> expected{
      {base::LogLevel::kInfo, "app_lib",
       "deep link OAuth déjà relayé (même code), navigation ignorée: " + page +
           "?code=abc&state=x%20y"}};
  EXPECT_EQ(log.of("app_lib"), expected);
}

TEST_F(DeepLinkEngine, ARelayedCallbackBringsMainToTheFront) {
  TestHttpServer server;
  server.page("/", "<!doctype html><title>app</title>");
  server.page("/auth/callback", "<!doctype html><title>callback</title>");
  server.start();
  app::relay::RelayedTargetRecord record;
  const std::string address = server.origin("localhost") + "/";
  // Each starts with the opposite of what is expected, so a scenario that ends early can't pass by
  // accident.
  bool other_focused = false, main_focused_before = true, main_focused_after = false;
  AppRun run;
  auto setup_main = main_window_setup(address, {address + "auth/callback", &record});
  run.setup = [&](runtime::App& app) -> base::Status {
    // The main window is built first; if that fails, its status is returned and the second window
    // isn't attempted.
    if (auto status = setup_main(app); !status) return status;
    auto other = runtime::WebviewWindowBuilder(
                     "other", window_shell::WebviewUrl::external(url::Url::parse(address).value()))
                     .build(app);
    return other ? base::Status() : base::Status(other.error());
  };
  auto wait_until = [](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    // Asks once more after the loop, so a condition that becomes true at the deadline still
    // counts.
    return condition();
  };
  run.scenario = [&](const runtime::AppHandle& app) {
    auto main = app.get_window("main");
    auto other = app.get_window("other");
    ASSERT_TRUE(main && other);
    ASSERT_TRUE(other->set_focus());
    other_focused = wait_until([&] { return focused(*other); });
    // Recorded to prove that main had lost the focus; otherwise finding it focused later would
    // show nothing.
    main_focused_before = focused(*main);
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://auth/callback?code=focus"})));
    main_focused_after = wait_until([&] { return focused(*main); });
  };
  run.go();
  // Fatal, because the two checks below mean nothing if the focus never reached the other window.
  ASSERT_TRUE(other_focused) << "the X server here cannot move the focus";
  EXPECT_FALSE(main_focused_before);
  EXPECT_TRUE(main_focused_after);
}

TEST_F(DeepLinkEngine, RelayProblemsEndInTheirRecordsAndTheTargetStaysRecorded) {
  TestHttpServer server;
  server.page("/", "<!doctype html><title>app</title>");
  server.start();
  const std::string address = server.origin("localhost") + "/";
  // The space in the host makes the address unparseable, so the failure comes from the page
  // setting and not from the link.
  const std::string bad_page = "https://exa mple.test/auth/callback";
  app::relay::RelayedTargetRecord good_record, bad_record;
  LogCapture log;
  std::string url_after;
  AppRun run;
  // No setup step is given, so the app runs without a window until the scenario builds one.
  run.scenario = [&](const runtime::AppHandle& app) {
    // No window yet: a warning, and the target counts as relayed.
    const auto link = url::Url::parse("velquin://auth/callback?code=1").value();
    app::relay_auth_deep_link(app, link, {address + "auth/callback", &good_record});
    // The same target again: it is refused as a repeat, although the first attempt navigated
    // nothing. This shows that the target is recorded even when no window is there to take it.
    app::relay_auth_deep_link(app, link, {address + "auth/callback", &good_record});

    auto main = runtime::WebviewWindowBuilder(
                    "main", window_shell::WebviewUrl::external(url::Url::parse(address).value()))
                    .build(app);
    ASSERT_TRUE(main.ok()) << main.message();
    // Lets the first page load before the faulty relay, so that the address read afterwards is a
    // settled one.
    ASSERT_EQ(wait_for_requests(server, "/", 1).size(), 1u);
    // A callback page that is no URL: an error, no navigation.
    app::relay_auth_deep_link(app, link, {bad_page, &bad_record});
    // Leaves time for a navigation that must not happen to show itself in the address.
    std::this_thread::sleep_for(300ms);
    auto url = app.get_window("main")->url();
    url_after = url ? *url : url.message();
  };
  run.go();

  // Parses the same address the relay builds, query included, so the expected log text follows the
  // parser's own message.
  const auto parse_error = url::Url::parse(bad_page + "?code=1");
  ASSERT_FALSE(parse_error.ok());
  const std::vector<CapturedRecord> expected{
      {base::LogLevel::kWarn, "app_lib",
       "deep link reçu mais la fenêtre 'main' n'existe pas encore"},
      {base::LogLevel::kInfo, "app_lib",
       "deep link OAuth déjà relayé (même code), navigation ignorée: " + address +
           "auth/callback?code=1"},
      {base::LogLevel::kError, "app_lib",
       "URL de callback OAuth invalide construite depuis le deep link: " + parse_error.message()},
  };
  EXPECT_EQ(log.of("app_lib"), expected);
  EXPECT_EQ(url_after, address);
}

// The running instance's side of a second launch.
struct Launches {
  std::mutex m;
  std::condition_variable cv;
  // Arguments and directory of each launch, in order of arrival; guarded by m while the app runs.
  std::vector<std::pair<Strings, std::string>> seen;
  // Waits for a running total, like Ear.
  bool wait_for(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kLimit, [&] { return seen.size() >= n; });
  }
};

TEST_F(DeepLinkEngine, ASecondLaunchHandsTheUrlsAmongItsArgumentsToTheRunningInstance) {
  auto launches = std::make_shared<Launches>();
  auto ear = std::make_shared<Ear>();
  std::optional<Strings> current;
  AppRun run;
  // Gives this run a socket of its own; the path on the next line is derived from the same text
  // and must be computed after it is set.
  run.identifier = "app.velquin.desktop.deeplink-si-test";
  const std::string socket = single_instance::single_instance_socket_path(run.identifier);
  run.services_before.push_back(std::make_shared<single_instance::service::SingleInstanceService>(
      [launches](const runtime::AppHandle&, Strings args, std::string dir) {
        {
          std::lock_guard lock(launches->m);
          // The arguments arrive complete, flags and foreign URLs included; picking out the links
          // happens elsewhere.
          launches->seen.emplace_back(std::move(args), std::move(dir));
        }
        launches->cv.notify_all();
      }));
  run.setup = [&](runtime::App& app) {
    auto id = listen(app.handle(), ear);
    return id ? base::Status() : base::Status(id.error());
  };
  run.scenario = [&](const runtime::AppHandle& app) {
    const Strings plain{"/usr/bin/velquin", "--new-window"};
    const Strings with_urls{"/usr/bin/velquin", "velquin://auth/callback?code=si",
                            "https://velquin.app/", "velquin://second"};
    // The plain launch goes first, to show that one without links reaches the callback but causes
    // no delivery.
    for (const auto& args : {plain, with_urls}) {
      auto sent = single_instance::notify_running_instance(
          socket, single_instance::encode_instance_message("/home/someone", args));
      ASSERT_EQ(sent.outcome, single_instance::NotifyOutcome::kDelivered) << sent.error;
    }
    ASSERT_TRUE(launches->wait_for(2));
    // Two launches but one event, since only the second carries links.
    ASSERT_TRUE(ear->wait_for(1));
    settle(app);
    // Anything the first launch delivered would have come first.
    current = current_of(*app.state<deep_link::DeepLink>());
  };
  run.go();

  ASSERT_EQ(launches->seen.size(), 2u);
  EXPECT_EQ(launches->seen[0].first, (Strings{"/usr/bin/velquin", "--new-window"}));
  EXPECT_EQ(launches->seen[1].second, "/home/someone");
  const auto heard = ear->get();
  // Exactly one: neither the plain launch nor the first launch's own arguments produced an event.
  ASSERT_EQ(heard.size(), 1u);
  // The https address is dropped although it is a valid URL, because its scheme isn't the
  // program's.
  EXPECT_EQ(heard[0].urls, (Strings{"velquin://auth/callback?code=si", "velquin://second"}));
  EXPECT_EQ(current, heard[0].urls);
  // The socket file must be gone once the run has ended.
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(DeepLinkEngine, APageListenerHearsEveryDeliveryAndItsOwnEmitIsRelayed) {
  // The permission table grants the bridge to this origin.
  TestHttpServer server(3000);
  ASSERT_GT(server.port(), 0) << "port 3000 is taken";
  // The script listens first, reports "ready", waits for one event and then asks for the current
  // list. Its promise settles on the first event only, so the page's later emit doesn't change the
  // "event" report. Any exception is sent as a report of its own, so a script error can be read in
  // the test.
  server.page("/", R"html(<!doctype html><meta charset=utf-8><script>
    const I = window.__QUARN_INTERNALS__
    function report(name, value) {
      return fetch('/report/' + name, { method: 'POST', body: JSON.stringify(value === undefined ? null : value) })
    }
    async function outcome(p) { try { return { ok: await p } } catch (e) { return { err: e } } }
    (async () => {
      let heard
      const first = new Promise((resolve) => { heard = resolve })
      const handler = I.transformCallback((e) => heard(e))
      await I.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler })
      report('before', await outcome(I.invoke('plugin:deep-link|get_current')))
      await report('ready', true)
      const e = await first
      await report('event', { event: e.event, payload: e.payload })
      // Answered before the emit: the navigation it causes would cut it off.
      await report('after', await outcome(I.invoke('plugin:deep-link|get_current')))
      await I.invoke('plugin:event|emit', { event: 'deep-link://new-url', payload: ['velquin://auth/callback?code=from-page'] })
      report('done', true)
    })().catch((e) => report('exception', String(e)))
  </script>)html");
  server.page("/auth/callback", "<!doctype html><title>callback</title>");
  server.start();
  const std::string address = server.origin("localhost") + "/";
  app::relay::RelayedTargetRecord record;
  std::optional<Strings> current;
  AppRun run;
  run.setup = main_window_setup(address, {address + "auth/callback", &record});
  run.scenario = [&](const runtime::AppHandle& app) {
    // The page sends this only after its listen call was answered, so the delivery below can't
    // come too early for it.
    ASSERT_TRUE(server.wait_for("/report/ready", kLimit)) << "the page did not start";
    ASSERT_TRUE(app.deliver_opened_urls(urls({"velquin://open/a?x=1", "velquin://open/b"})));
    // The page's own emit is relayed, which navigates `main` away: the
    // callback page's load is the end of the scenario (a report sent after
    // the emit may be cut off by that navigation).
    ASSERT_TRUE(server.wait_for("/report/after", kLimit));
    // The page's emit travels through the native subscription to the relay, which loads the
    // callback page; the two links delivered before it aren't callbacks and cause no request.
    ASSERT_EQ(wait_for_requests(server, "/auth/callback", 1).size(), 1u);
    current = current_of(*app.state<deep_link::DeepLink>());
  };
  run.go();

  std::map<std::string, json> reports;
  for (const auto& r : server.requests()) {
    // Drops the eight characters of "/report/", so "/report/after" is stored under "after".
    // Requests for pages are passed over.
    if (r.path.rfind("/report/", 0) == 0) reports[r.path.substr(8)] = json::parse(r.body);
  }
  EXPECT_FALSE(reports.count("exception")) << reports["exception"];
  // null inside "ok" means that the command succeeded and had no list to give.
  EXPECT_EQ(reports["before"], json::parse(R"({"ok": null})"));
  EXPECT_EQ(reports["event"], json::parse(R"({"event": "deep-link://new-url",
      "payload": ["velquin://open/a?x=1", "velquin://open/b"]})"));
  // The page gets the new list here, because it asks after the event, by which time the delivery
  // has become current.
  EXPECT_EQ(reports["after"],
            json::parse(R"({"ok": ["velquin://open/a?x=1", "velquin://open/b"]})"));
  // The page's own emit was relayed but is no delivery.
  EXPECT_EQ(wait_for_requests(server, "/auth/callback", 1).at(0).param("code"), "from-page");
  // Read after the page's own emit had been relayed, so it shows that the emit left the delivered
  // list as it was.
  EXPECT_EQ(current, (Strings{"velquin://open/a?x=1", "velquin://open/b"}));
}

}  // namespace
}  // namespace vq::test
