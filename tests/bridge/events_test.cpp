/*
 * Checks the bridge's event layer in three steps: the plain rules for names, targets and filters,
 * then the EventBus that applies them, then the scripts it posts, run in Node. The bus tests hand
 * EventBus a ScriptRunner from Pages, which stores what is posted, so a test can read back the ids
 * a dispatch carried without a real page. Tests clear the stored scripts when they need to count
 * later posts alone. A failure switch in Pages shows what the bus keeps after a post goes wrong.
 */
#include <gtest/gtest.h>

#include "bridge/event_bus.h"
#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "bridge/event_target.h"
#include "node_eval.h"

namespace vq::bridge {
namespace {

using testing::run_in_node;
using Kind = EventTarget::Kind;

// A name is judged as decoded text, not byte by byte: letters and digits beyond ASCII pass, while
// the emoji and the lone FF byte fail. The empty name passes too, so a valid name may still be
// empty.
TEST(EventName, Rule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"deep-link://new-url", true},
      {"x:y/z-1_2", true},
      {"quarn://close-requested", true},
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},  // привет
      {"\xE4\xBA\x8B\xE4\xBB\xB6", true},                          // 事件
      {"\xD9\xA3\xE2\x85\xA7\xC2\xBD", true},  // Arabic-Indic three, Roman eight, one half
      {"a.b", false},
      {"a b", false},
      {"a'b", false},
      {"a\\b", false},
      {"a\"b", false},
      {"a\nb", false},
      {"a\xE2\x80\xA8", false},  // line separator
      {"emoji\xF0\x9F\x98\x80", false},
      {"bad\xFF", false},  // not UTF-8
  };
  for (const auto& [name, valid] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_valid_event_name(name), valid);
    auto status = check_event_name(name);
    EXPECT_EQ(status.ok(), valid);
    if (!valid) {
      EXPECT_EQ(status.message(),
                "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
  }
  // The length is given by hand because a plain literal would end at the NUL and test just `a`,
  // which is valid.
  EXPECT_FALSE(is_valid_event_name(std::string_view("a\0b", 3)));
}

TEST(EventTarget, ParseAndWrite) {
  const std::vector<std::pair<std::string, EventTarget>> valid = {
      {R"({"kind":"Any"})", EventTarget::any()},
      {R"({"kind":"AnyLabel","label":"main"})", EventTarget::any_label("main")},
      {R"({"kind":"App"})", EventTarget::app()},
      {R"({"kind":"Window","label":"main"})", EventTarget::window("main")},
      {R"({"kind":"Webview","label":"w"})", EventTarget::webview("w")},
      {R"({"kind":"WebviewWindow","label":"main"})", EventTarget::webview_window("main")},
  };
  // Parsing and writing are checked as inverses. The written form is compared as text, so each row
  // must be compact JSON with `kind` ahead of `label`.
  for (const auto& [text, target] : valid) {
    SCOPED_TRACE(text);
    auto parsed = parse_event_target(nlohmann::json::parse(text));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(*parsed, target);
    EXPECT_EQ(event_target_json(target).dump(), text);
  }
  EXPECT_EQ(*parse_event_target(nlohmann::json::parse(R"({"kind":"Any","label":"ignored"})")),
            EventTarget::any());

  // A missing label and a null label fail differently: the first as a missing field, the second as
  // a wrong type. Kinds are case-sensitive, so `any` is an unknown variant.
  const std::vector<std::pair<std::string, std::string>> invalid = {
      {R"("Any")", "invalid type: string \"Any\", expected internally tagged enum EventTarget"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"any"})",
       "unknown variant `any`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":null})", "invalid type: null, expected a string"},
  };
  for (const auto& [text, message] : invalid) {
    SCOPED_TRACE(text);
    auto parsed = parse_event_target(nlohmann::json::parse(text));
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), message);
  }
}

TEST(EventTarget, MatchingTable) {
  // A listener's position here is its column in each row's `hear`, which the loop below indexes
  // without a size check. Adding or moving a listener means editing every row.
  const std::vector<EventTarget> listeners = {
      EventTarget::any(),          EventTarget::any_label("L"),
      EventTarget::app(),          EventTarget::window("L"),
      EventTarget::webview("L"),   EventTarget::webview_window("L"),
      EventTarget::any_label("M"), EventTarget::window("M"),
      EventTarget::webview("M"),   EventTarget::webview_window("M"),
  };
  // One row per emit target: which of the listeners above hear it.
  struct Row {
    const char* what;
    EmitFilter filter;
    std::vector<int> hear;  // 1 = hears, in the order of `listeners`
  };
  // For example, the window event of L sets columns 0, 3 and 5: Any, Window L and WebviewWindow L.
  // Emitting to AnyLabel L sets 1 and 4 as well, so the two filters differ although they carry the
  // same label.
  const std::vector<Row> rows = {
      {"plain emit", EmitFilter::all(), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"to Any", EmitFilter::to(EventTarget::any()), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"to AnyLabel L",
       EmitFilter::to(EventTarget::any_label("L")),
       {1, 1, 0, 1, 1, 1, 0, 0, 0, 0}},
      {"to Window L", EmitFilter::to(EventTarget::window("L")), {1, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"to Webview L", EmitFilter::to(EventTarget::webview("L")), {1, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"to WebviewWindow L",
       EmitFilter::to(EventTarget::webview_window("L")),
       {1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"to App", EmitFilter::to(EventTarget::app()), {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"window event of L", EmitFilter::window_event("L"), {1, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      SCOPED_TRACE(event_target_json(listeners[i]).dump());
      EXPECT_EQ(row.filter.accepts(listeners[i]), row.hear[i] == 1);
    }
  }
}

// Records posted scripts by webview; can be told to fail.
struct Pages {
  std::vector<std::pair<std::string, std::string>> scripts;
  bool fail = false;
  // The returned function holds a pointer to this object, so Pages has to outlive the bus and stay
  // in place. The tests declare it before the bus, which is therefore destroyed first.
  ScriptRunner runner() {
    return [this](std::string_view webview, std::string script) -> base::Status {
      if (fail) return base::make_error("cannot post");
      scripts.emplace_back(webview, std::move(script));
      return {};
    };
  }
  // The ids of the last dispatch script posted to `webview`.
  nlohmann::json last_ids(std::string_view webview) const {
    // Walks back from the newest script. A null result means no dispatch was found, unlike an
    // empty array, which is a dispatch that selected no listener.
    for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
      if (it->first != webview) continue;
      const std::string& s = it->second;
      // The id array follows the last `}, [`; rfind passes over the same characters earlier in the
      // script, such as in a payload. With `}, [4,5]` plus six closing characters, open + 3 is the
      // position of `[`, and dropping the last six leaves `[4,5]`. A change to the dispatch
      // script's tail must be matched here.
      auto open = s.rfind("}, [");
      if (open == std::string::npos) continue;
      return nlohmann::json::parse(s.substr(open + 3, s.size() - (open + 3) - 6));
    }
    return nullptr;
  }
};

TEST(EventBus, EmitToSelectsListenersByTarget) {
  Pages pages;
  EventBus bus(pages.runner());
  auto any = bus.listen("main", "ping", EventTarget::any(), 100);
  auto window = bus.listen("main", "ping", EventTarget::window("main"), 101);
  ASSERT_TRUE(any.ok() && window.ok());
  ASSERT_EQ(pages.scripts.size(), 2u);

  ASSERT_TRUE(bus.emit_to(EventTarget::window("main"), "ping", nullptr).ok());
  EXPECT_EQ(pages.last_ids("main"), nlohmann::json({*any, *window}));
  // The emit is aimed at webview `other`, yet main still gets a script, because its listener with
  // target Any hears it.
  ASSERT_TRUE(bus.emit_to(EventTarget::webview("other"), "ping", nullptr).ok());
  EXPECT_EQ(pages.last_ids("main"), nlohmann::json({*any}));
  ASSERT_TRUE(bus.emit_to(EventTarget::any_label("main"), "ping", nullptr).ok());
  EXPECT_EQ(pages.last_ids("main"), nlohmann::json({*any, *window}));

  // Window events reach Any and Window/WebviewWindow with the label, not AnyLabel.
  auto any_label = bus.listen("main", "quarn://resize", EventTarget::any_label("main"), 102);
  auto ww = bus.listen("main", "quarn://resize", EventTarget::webview_window("main"), 103);
  ASSERT_TRUE(bus.emit_window_event("main", "quarn://resize", {{"width", 1}, {"height", 2}}).ok());
  EXPECT_EQ(pages.last_ids("main"), nlohmann::json({*ww}));
}

TEST(EventBus, DispatchReachesOnlyWebviewsThatListen) {
  Pages pages;
  EventBus bus(pages.runner());
  ASSERT_TRUE(bus.listen("a", "e", EventTarget::webview("a"), 1).ok());
  ASSERT_TRUE(bus.listen("b", "e", EventTarget::webview("b"), 2).ok());
  ASSERT_TRUE(bus.listen("c", "other", EventTarget::any(), 3).ok());
  // Drops the three registration scripts, so the count below covers the dispatch alone.
  pages.scripts.clear();
  ASSERT_TRUE(bus.emit_to(EventTarget::webview("a"), "e", nullptr).ok());
  // Both listening webviews get the script, b with no ids; c is not asked.
  ASSERT_EQ(pages.scripts.size(), 2u);
  EXPECT_EQ(pages.last_ids("b"), nlohmann::json::array());
  EXPECT_EQ(pages.last_ids("a").size(), 1u);
}

TEST(EventBus, UnlistenRemovesTheIdFromLaterEmits) {
  Pages pages;
  EventBus bus(pages.runner());
  auto first = bus.listen("main", "e", EventTarget::any(), 1);
  auto second = bus.listen("main", "e", EventTarget::any(), 2);
  // Removal goes by id, so the second listener stays although it shares name, webview and target
  // with the first.
  bus.unlisten("e", *first);
  ASSERT_TRUE(bus.emit("e", nullptr).ok());
  EXPECT_EQ(pages.last_ids("main"), nlohmann::json({*second}));
  bus.unlisten("e", *second);
  pages.scripts.clear();
  ASSERT_TRUE(bus.emit("e", nullptr).ok());
  EXPECT_TRUE(pages.scripts.empty());  // the name left the record with its last listener
}

TEST(EventBus, ListenFailures) {
  Pages pages;
  EventBus bus(pages.runner());
  auto bad = bus.listen("main", "a.b", EventTarget::any(), 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_TRUE(pages.scripts.empty());

  // With posting off, the bus must hand back the runner's own error and not keep the listener. The
  // emit after recovery shows this: a kept listener would have caused a dispatch.
  pages.fail = true;
  auto unposted = bus.listen("main", "e", EventTarget::any(), 1);
  ASSERT_FALSE(unposted.ok());
  EXPECT_EQ(unposted.message(), "cannot post");
  pages.fail = false;
  ASSERT_TRUE(bus.emit("e", nullptr).ok());
  EXPECT_TRUE(pages.scripts.empty());  // nothing was recorded

  // A program-side emit with a bad name posts nothing: the name goes into
  // the script unquoted.
  EXPECT_FALSE(bus.emit("x'); alert(1); ('", nullptr).ok());
}

// A failed post ends the emit before the program-side listeners run, so `heard` stays 0. The next
// emit brings it to 1, which shows that the failure removed no listener.
TEST(EventBus, FailedPostStopsTheEmit) {
  Pages pages;
  EventBus bus(pages.runner());
  int heard = 0;
  bus.listen_native("e", [&](const NativeEvent&) { ++heard; });
  ASSERT_TRUE(bus.listen("main", "e", EventTarget::any(), 1).ok());
  pages.fail = true;
  auto status = bus.emit("e", nullptr);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(heard, 0);
  pages.fail = false;
  EXPECT_TRUE(bus.emit("e", nullptr).ok());
  EXPECT_EQ(heard, 1);
}

TEST(EventBus, NativeListeners) {
  Pages pages;
  EventBus bus(pages.runner());
  std::vector<nlohmann::json> payloads;
  std::uint32_t seen_id = 0;
  auto page_id = bus.listen("main", "deep-link://new-url", EventTarget::any(), 1);
  auto id = bus.listen_native("deep-link://new-url", [&](const NativeEvent& e) {
    payloads.push_back(e.payload);
    seen_id = e.id;
  });
  // One counter numbers page and program listeners.
  EXPECT_GT(id, *page_id);

  // Any target reaches them, and they run during the emit.
  ASSERT_TRUE(bus.emit("deep-link://new-url", nlohmann::json::array({"velquin://a"})).ok());
  ASSERT_TRUE(bus.emit_to(EventTarget::app(), "deep-link://new-url", nullptr).ok());
  ASSERT_TRUE(bus.emit("unrelated", 1).ok());
  // Two payloads in emit order; the inner braces build a one-element array, like the json::array
  // passed to the first emit.
  EXPECT_EQ(payloads, (std::vector<nlohmann::json>{{"velquin://a"}, nullptr}));
  EXPECT_EQ(seen_id, id);

  // A listener may remove itself while it runs.
  std::uint32_t self = 0;
  int runs = 0;
  // `self` is captured by reference and gets its value when listen_native returns, before the
  // first emit, so the callback removes the right id.
  self = bus.listen_native("once", [&](const NativeEvent&) {
    ++runs;
    bus.unlisten_native(self);
  });
  ASSERT_TRUE(bus.emit("once", nullptr).ok());
  ASSERT_TRUE(bus.emit("once", nullptr).ok());
  EXPECT_EQ(runs, 1);

  bus.unlisten_native(id);
  ASSERT_TRUE(bus.emit("deep-link://new-url", nullptr).ok());
  EXPECT_EQ(payloads.size(), 2u);
}

// A close is held by a listener aimed at the window by label, through Window or WebviewWindow. Any
// and AnyLabel do not count, so the first three registrations hold `other` but not `main`.
TEST(EventBus, CloseRequestedHoldOpen) {
  Pages pages;
  EventBus bus(pages.runner());
  auto any = bus.listen("main", "quarn://close-requested", EventTarget::any(), 1);
  auto other = bus.listen("main", "quarn://close-requested", EventTarget::window("other"), 2);
  auto label = bus.listen("main", "quarn://close-requested", EventTarget::any_label("main"), 3);
  ASSERT_TRUE(any.ok() && other.ok() && label.ok());
  EXPECT_FALSE(bus.close_requested_held("main"));
  EXPECT_TRUE(bus.close_requested_held("other"));

  // This listener lives in webview `side` but targets `main`: the target's label decides, not the
  // webview that registered it.
  auto window = bus.listen("side", "quarn://close-requested", EventTarget::window("main"), 4);
  EXPECT_TRUE(bus.close_requested_held("main"));
  bus.unlisten("quarn://close-requested", *window);
  EXPECT_FALSE(bus.close_requested_held("main"));
  auto ww = bus.listen("main", "quarn://close-requested", EventTarget::webview_window("main"), 5);
  EXPECT_TRUE(bus.close_requested_held("main"));
  // Forgetting a webview drops the listeners it registered, and with them the hold on the window.
  bus.forget_webview("main");
  EXPECT_FALSE(bus.close_requested_held("main"));
  (void)ww;
}

std::string page_script(const char* name) {
  return std::string(VQ_SOURCE_DIR) + "/src/bridge/scripts/" + name;
}

// The registration and dispatch scripts together with the page's own
// dispatcher: callbacks get { event, payload, id } for the selected ids.
TEST(EventBus, ScriptsDeliverInThePage) {
  Pages pages;
  EventBus bus(pages.runner());
  const std::string name = "x:y/z-1_2";
  // 500 and 501 are the page's callback ids, which come back as the outer `id` in the Node calls;
  // the listener ids a and b appear inside `data`.
  auto a = bus.listen("main", name, EventTarget::any(), 500);
  auto b = bus.listen("main", name, EventTarget::window("main"), 501);
  ASSERT_TRUE(bus.emit_to(EventTarget::webview("main"), name, nullptr).ok());       // only a
  ASSERT_TRUE(bus.emit(name, {{"text", "it's \"quoted\" \\ \xE2\x80\xA8"}}).ok());  // a and b
  bus.unlisten(name, *b);
  ASSERT_TRUE(bus.emit(name, 3).ok());  // a only
  // Dispatch to an id the page does not know calls nothing.
  std::vector<std::uint32_t> unknown{*b + 1000};
  pages.scripts.emplace_back("main", event_dispatch_script(name, "null", unknown));

  std::vector<std::string> scripts;
  // Every script here went to main, so the label can be dropped. The order must stay, because
  // listeners have to be registered before a dispatch can find them.
  for (const auto& [webview, script] : pages.scripts) scripts.push_back(script);
  auto node = run_in_node(scripts, {page_script("event_dispatcher.js")});
  ASSERT_TRUE(node.ok) << node.error;
  // One emit hands the same event object to each callback, so both records
  // of the second emit show the id set last.
  const auto expected = nlohmann::json::parse(
      "[" +
      nlohmann::json({{"id", 500}, {"data", {{"event", name}, {"payload", nullptr}, {"id", *a}}}})
          .dump() +
      "," +
      nlohmann::json({{"id", 500},
                      {"data",
                       {{"event", name},
                        {"payload", {{"text", "it's \"quoted\" \\ \xE2\x80\xA8"}}},
                        {"id", *b}}}})
          .dump() +
      "," +
      nlohmann::json({{"id", 501},
                      {"data",
                       {{"event", name},
                        {"payload", {{"text", "it's \"quoted\" \\ \xE2\x80\xA8"}}},
                        {"id", *b}}}})
          .dump() +
      "," +
      nlohmann::json({{"id", 500}, {"data", {{"event", name}, {"payload", 3}, {"id", *a}}}})
          .dump() +
      "]");
  // Four records: one from the first emit, two from the second and one after the unlisten. A fifth
  // would mean the unknown id had reached a callback.
  EXPECT_EQ(node.calls, expected);
}

TEST(EventBus, RegistrationScriptKeepsTargetAndHandler) {
  const std::string name = "\xE4\xBA\x8B-1";
  std::string script = listener_registration_script(name, 42, EventTarget::window("main"), 7);
  // The name goes between single quotes as it is, which works because a valid name holds no quote
  // or backslash. A null prototype means no inherited keys, and a configurable property is one
  // that `delete` can remove.
  auto check = std::string(R"js(
const entry = window['__internal_unstable_listeners_object_id__'][')js") +
               name + R"js(']
__calls.push({ proto: Object.getPrototypeOf(entry) === null, entry: entry[42],
               configurable: Object.getOwnPropertyDescriptor(entry, '42').configurable })
)js";
  auto node = run_in_node({script, check});
  ASSERT_TRUE(node.ok) << node.error;
  ASSERT_EQ(node.calls.size(), 1u);
  EXPECT_EQ(node.calls[0]["proto"], true);
  EXPECT_EQ(node.calls[0]["configurable"], true);
  EXPECT_EQ(node.calls[0]["entry"],
            nlohmann::json::parse(R"({"target":{"kind":"Window","label":"main"},"handlerId":7})"));
}

}  // namespace
}  // namespace vq::bridge
