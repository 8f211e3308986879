// The web-platform-tests URL Pattern cases (tests/data/wpt/urlpatterntestdata.json),
// each run as its own test the way the upstream harness runs them: pattern
// construction, the normalized component strings, test() and exec().
// Every case runs and is expected to pass. Lookaround and backreferences,
// which the pattern engine refuses, appear in none of them.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/pattern/pattern.h"
#include "url/url.h"

namespace vq {
namespace {

using nlohmann::json;

// These names serve both as JSON keys and as arguments to component_of() and field_of(), so they
// must be spelled as in the data file. baseURL is left out because it is an input and not a
// component of a pattern.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// The file holds lone UTF-16 surrogates (as "\uD83D" escapes), which a browser
// turns into U+FFFD when it hands the string to URLPattern. The JSON parser
// refuses them, so they become "\uFFFD" before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  // Reads four hex digits starting at `at`, in either case. The length is checked before any
  // character is read, and `out` is meaningful only when the result is true.
  const auto hex4 = [&](size_t at, unsigned& out) {
    if (at + 4 > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + 4; ++i) {
      char c = text[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      // Shifts the digits in from the left: for "D83D", 13, then 13*16+8 = 216, then 3459, then
      // 55357, which is 0xD83D.
      out = out * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  const auto unit_at = [&](size_t at, unsigned& out) {
    return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' && hex4(at + 2, out);
  };
  std::string out;
  // The loop has no increment of its own: each branch advances i by what it consumed, 1, 2, 6 or
  // 12 characters.
  for (size_t i = 0; i < text.size();) {
    // Ordinary characters are copied one by one. A backslash that is the very last character also
    // goes this way, so the code below can rely on a second character.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    unsigned unit = 0, next = 0;
    if (unit_at(i, unit) && unit >= 0xD800 && unit <= 0xDFFF) {
      if (unit <= 0xDBFF && unit_at(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        // Writes the escape as text, for the JSON parser to decode. Only six characters are
        // consumed, so an escape following a lone high surrogate is examined on its own.
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out.append(text, i, 2);  // any other escape, including "\\"
    i += 2;
  }
  return out;
}

// A file that cannot be opened gives empty text, which json::parse refuses by throwing, so missing
// data cannot pass as an empty list of cases.
json load_cases() {
  std::ifstream in(std::string(VQ_TEST_DATA_DIR) + "/wpt/urlpatterntestdata.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(replace_lone_surrogates(ss.str()));
}

// Loaded on the first call and kept for the whole run. The number of tests and the case each test
// looks up come from this same array, so an index is valid in both places.
const json& cases() {
  static const json data = load_cases();
  return data;
}

// Keys missing from the object leave their field at nullopt, which is different from an empty
// string: absent may be defaulted, empty is a value. The base URL is the one field whose key is
// spelled differently, "baseURL".
url::pattern::UrlPatternInit init_from(const json& object) {
  url::pattern::UrlPatternInit init;
  const std::pair<const char*, std::optional<std::string>*> fields[] = {
      {"protocol", &init.protocol}, {"username", &init.username}, {"password", &init.password},
      {"hostname", &init.hostname}, {"port", &init.port},         {"pathname", &init.pathname},
      {"search", &init.search},     {"hash", &init.hash},         {"baseURL", &init.base_url}};
  for (const auto& [key, field] : fields) {
    if (object.contains(key)) *field = object[key].get<std::string>();
  }
  return init;
}

// Expects a name from kComponents; the last return serves "hash" and has no check for other names.
// The two lookups below follow the same rule.
const std::string& component_of(const url::pattern::UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

// Returns a reference into r, so the result has to outlive its use.
const url::pattern::UrlPatternComponentResult& component_of(const url::pattern::UrlPatternResult& r,
                                                            const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// Keeps the optional, so that the caller can tell an absent component from an empty one.
const std::optional<std::string>& field_of(const url::pattern::UrlPatternInit& init,
                                           const std::string& name) {
  if (name == "protocol") return init.protocol;
  if (name == "username") return init.username;
  if (name == "password") return init.password;
  if (name == "hostname") return init.hostname;
  if (name == "port") return init.port;
  if (name == "pathname") return init.pathname;
  if (name == "search") return init.search;
  return init.hash;
}

// The constructor call a case makes. Argument shapes that the JavaScript
// bindings refuse before URLPattern runs (per-component patterns followed by
// a base URL string, or options followed by a base URL) cannot be written with
// this API: they count as construction errors, as there.
base::Result<url::pattern::UrlPattern> construct(const json& args) {
  // A case without arguments means a pattern built from nothing, which is an empty init here.
  if (args.empty()) return url::pattern::UrlPattern::create(url::pattern::UrlPatternInit{});
  const json& input = args[0];
  if (input.is_string()) {
    std::optional<std::string> base;
    url::pattern::UrlPatternOptions options;
    // A string pattern comes in three accepted shapes: alone, followed by a base with or without
    // options after it, or followed by options. The type of the second argument tells the last two
    // apart.
    if (args.size() >= 2 && args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() >= 3) options.ignore_case = args[2].value("ignoreCase", false);
    } else if (args.size() >= 2) {
      // A third argument after an options object is the refused order. The error is made here,
      // before create() is called.
      if (args.size() >= 3) return base::make_error("binding: options given before the base URL");
      options.ignore_case = args[1].value("ignoreCase", false);
    }
    // The view points into `base`, which is why that is a local string living until create()
    // returns, and not a temporary.
    return url::pattern::UrlPattern::create(
        input.get<std::string>(), base ? std::optional<std::string_view>(*base) : std::nullopt,
        options);
  }
  url::pattern::UrlPatternOptions options;
  if (args.size() >= 2) {
    // A pattern given as an object carries its base as "baseURL", so a string in second place is
    // refused.
    if (args[1].is_string())
      return base::make_error("binding: base URL with per-component patterns");
    options.ignore_case = args[1].value("ignoreCase", false);
  }
  return url::pattern::UrlPattern::create(init_from(input), options);
}

// The component strings the upstream harness expects when a case does not
// spell them out: empty for the "exactly empty" components, else the
// constructor's own value, else the base URL's (for the component and those
// after the last one given; credentials are never taken from a base URL),
// else a wildcard.
std::string derived_component(const json& entry, const std::string& component) {
  const json empty = entry.value("exactly_empty_components", json::array());
  // Checked first: a component listed here is expected to be empty even when the base URL has a
  // value for it.
  if (std::find(empty.begin(), empty.end(), component) != empty.end()) return "";
  const json& args = entry["pattern"];
  const bool has_object = !args.empty() && args[0].is_object();
  if (has_object && args[0].contains(component)) return args[0][component].get<std::string>();
  // The base comes either from the object's baseURL or from the second argument. If it does not
  // parse, `base` stays empty and the wildcard applies.
  std::optional<url::Url> base;
  if (has_object && args[0].contains("baseURL")) {
    auto u = url::Url::parse(args[0]["baseURL"].get<std::string>());
    if (u.ok()) base = *u;
  } else if (args.size() > 1 && args[1].is_string()) {
    auto u = url::Url::parse(args[1].get<std::string>());
    if (u.ok()) base = *u;
  }
  // Lists, for each component, those that come before it in a URL. username and password have no
  // entry, which is how they end up as "*" whatever the base says.
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  auto earlier = kEarlier.find(component);
  if (!base || earlier == kEarlier.end()) return "*";
  for (const auto& c : earlier->second) {
    if (has_object && args[0].contains(c)) return "*";
  }
  if (component == "protocol") return base->scheme;
  if (component == "hostname") return base->hostname();
  if (component == "port") return base->port_string();
  if (component == "pathname") return base->pathname();
  // A base without a query or fragment passes on an empty string, not a wildcard.
  if (component == "search") return base->query.value_or("");
  return base->fragment.value_or("");
}

std::string describe(const json& entry) {
  std::string s = "pattern " + entry["pattern"].dump();
  if (entry.contains("inputs")) s += " inputs " + entry["inputs"].dump();
  return s;
}

// Counts whole cases, not single expectations. It is kept outside the fixture because GoogleTest
// makes a new fixture object for each test.
struct Tally {
  int passed = 0;
  int failed = 0;
};
Tally& tally() {
  static Tally t;
  return t;
}

class WptSummary : public testing::Environment {
 public:
  // Runs once after all tests. It prints nothing when no case of this suite ran, for example under
  // a filter.
  void TearDown() override {
    if (tally().passed + tally().failed == 0) return;
    std::printf("wpt urlpatterntestdata: %d passed, %d failed\n", tally().passed, tally().failed);
  }
};
// The initializer does the work: it registers the environment before main() starts. GoogleTest
// takes ownership and deletes the object, so it must not be deleted here.
[[maybe_unused]] testing::Environment* const kSummary =
    testing::AddGlobalTestEnvironment(new WptSummary);

class UrlPatternWpt : public testing::TestWithParam<size_t> {
 protected:
  // TearDown also runs after a body that returned early or stopped at a failed ASSERT, so each
  // case is counted once. The conditional picks one of the two counters and the ++ applies to it.
  void TearDown() override { (HasFailure() ? tally().failed : tally().passed)++; }
};

TEST_P(UrlPatternWpt, Case) {
  const json& entry = cases()[GetParam()];
  SCOPED_TRACE(describe(entry));

  auto pattern = construct(entry["pattern"]);
  // expected_obj is either the string "error" or an object of component strings; the null default
  // equals neither. For an error case there is no pattern, so the test must stop here.
  if (entry.value("expected_obj", json()) == "error") {
    EXPECT_FALSE(pattern.ok()) << "construction should fail";
    return;
  }
  ASSERT_TRUE(pattern.ok()) << "construction failed: " << pattern.message();

  const json expected_obj = entry.value("expected_obj", json::object());
  // Every component is checked, also those the case does not mention; derived_component() supplies
  // the expectation for these.
  for (const std::string component : kComponents) {
    std::string expected = expected_obj.contains(component)
                               ? expected_obj[component].get<std::string>()
                               : derived_component(entry, component);
    EXPECT_EQ(component_of(*pattern, component), expected) << "component " << component;
  }

  const json inputs = entry.value("inputs", json::array());
  // A case without inputs calls test() and exec() with an empty init, the counterpart of calling
  // them in JavaScript without arguments.
  url::pattern::UrlPatternInput input = url::pattern::UrlPatternInit{};
  if (!inputs.empty()) {
    if (inputs[0].is_string()) {
      input = inputs[0].get<std::string>();
    } else {
      input = init_from(inputs[0]);
    }
  }
  std::optional<std::string> base;
  if (inputs.size() > 1) base = inputs[1].get<std::string>();
  // Points into `base`, which must stay unchanged until both calls below are done.
  const auto base_view = base ? std::optional<std::string_view>(*base) : std::nullopt;

  const json expected_match = entry.value("expected_match", json());
  // Both calls get the same arguments, so test() and exec() are held to the same expectation: an
  // error from both, no match from both, or a match from both.
  auto tested = pattern->test(input, base_view);
  auto executed = pattern->exec(input, base_view);
  if (expected_match == "error") {
    EXPECT_FALSE(tested.ok()) << "test() should fail";
    EXPECT_FALSE(executed.ok()) << "exec() should fail";
    return;
  }
  ASSERT_TRUE(tested.ok()) << tested.message();
  ASSERT_TRUE(executed.ok()) << executed.message();
  // A missing or null expected_match means the input is processed without error but does not
  // match.
  EXPECT_EQ(*tested, !expected_match.is_null()) << "test() result";
  if (expected_match.is_null()) {
    EXPECT_FALSE(executed->has_value()) << "exec() should not match";
    return;
  }
  ASSERT_TRUE(executed->has_value()) << "exec() should match";
  const url::pattern::UrlPatternResult& result = **executed;

  // Unless the case says otherwise, exec() must hand back the inputs as they were given, base
  // string included. The sizes are asserted first because the loop indexes both lists.
  const json expected_inputs = expected_match.value("inputs", inputs);
  ASSERT_EQ(result.inputs.size(), expected_inputs.size()) << "exec() inputs";
  for (size_t i = 0; i < expected_inputs.size(); ++i) {
    const json& want = expected_inputs[i];
    const url::pattern::UrlPatternInput& got = result.inputs[i];
    if (want.is_string()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << "exec() inputs[" << i << "]";
      EXPECT_EQ(std::get<std::string>(got), want.get<std::string>())
          << "exec() inputs[" << i << "]";
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<url::pattern::UrlPatternInit>(got))
        << "exec() inputs[" << i << "]";
    const url::pattern::UrlPatternInit& init = std::get<url::pattern::UrlPatternInit>(got);
    for (const std::string component : kComponents) {
      std::optional<std::string> w;
      // A key missing from the expected object demands an absent field, so an init that comes back
      // with defaults filled in would fail.
      if (want.contains(component)) w = want[component].get<std::string>();
      EXPECT_EQ(field_of(init, component), w) << "exec() inputs[" << i << "]." << component;
    }
  }

  const json empty_components = entry.value("exactly_empty_components", json::array());
  for (const std::string component : kComponents) {
    json want = expected_match.value(component, json());
    // A component the case leaves out is taken as a wildcard that matched the empty string: input
    // "" and group "0" holding "". If it is listed as exactly empty, the pattern has no wildcard
    // there and so no group at all.
    if (want.is_null()) {
      want = {{"input", ""}, {"groups", json::object()}};
      if (std::find(empty_components.begin(), empty_components.end(), component) ==
          empty_components.end()) {
        want["groups"]["0"] = "";
      }
    }
    const url::pattern::UrlPatternComponentResult& got = component_of(result, component);
    EXPECT_EQ(got.input, want["input"].get<std::string>()) << "exec() " << component << ".input";
    // Maps make the comparison independent of the order in which groups are reported.
    std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(),
                                                                 got.groups.end());
    std::map<std::string, std::optional<std::string>> want_groups;
    for (const auto& [name, value] : want["groups"].items()) {
      // JSON null stands for a group that took no part in the match, which is nullopt and not the
      // empty string.
      want_groups[name] =
          value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
    }
    EXPECT_EQ(got_groups, want_groups) << "exec() " << component << ".groups";
  }
}

// The number is the zero-based position in the data file, so a failing "n12" is the thirteenth
// entry. Inserting entries in the file renames the tests after them.
std::string case_name(const testing::TestParamInfo<size_t>& info) {
  return "n" + std::to_string(info.param);
}

// The end of Range is exclusive, so the parameters run from 0 to size - 1, one test per entry.
INSTANTIATE_TEST_SUITE_P(UrlPattern, UrlPatternWpt, testing::Range<size_t>(0, cases().size()),
                         case_name);

}  // namespace
}  // namespace vq
