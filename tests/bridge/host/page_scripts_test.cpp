// The injected scripts: their order, the values written into them, and the
// optional parts.

#include "bridge/host/page_scripts.h"

#include <gtest/gtest.h>

namespace vq::bridge {
namespace {

// An empty text would match in every script, so the marks passed here must not be empty.
bool has(const std::string& script, std::string_view text) {
  return script.find(text) != std::string::npos;
}

TEST(PageScripts, ComeInTheirOrderWithTheKeyAndLabelsWrittenIn) {
  const auto scripts =
      host::page_scripts({"0123456789abcdefghij", "main", "view\"1", false, false});
  // ASSERT stops the test on a wrong count, so the loop below can index scripts by the position of
  // each mark. Index 8 is the last of the nine.
  ASSERT_EQ(scripts.size(), 9u);
  const std::vector<std::string_view> marks = {
      "messageHandlers.ipc", "'isQuarn'", "customProtocolIpcFailed", "currentWindow",
      "__QUARN_PATTERN__",   "'path'",    "unregisterListener",      "data-quarn-drag-region",
      "window.print"};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_TRUE(has(scripts[i], marks[i])) << "script " << i << " lacks " << marks[i];
  }
  EXPECT_TRUE(has(scripts[2], "const invokeKey = \"0123456789abcdefghij\""));
  EXPECT_TRUE(has(scripts[3], "label: \"main\""));
  EXPECT_TRUE(has(scripts[3], "label: \"view\\\"1\""));  // written as a JSON string
  EXPECT_TRUE(has(scripts[4], "Object.freeze({ pattern: \"brownfield\" })"));
  for (const auto& script : scripts) {
    EXPECT_FALSE(has(script, "__VQ_")) << script.substr(0, 80);
    EXPECT_FALSE(has(script, "Object.freeze(Object.prototype)"));
    EXPECT_FALSE(has(script, "set_webview_zoom"));
  }
  // The key lives only in the transport script.
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // Index 2 is the script that declares invokeKey, checked above; the key in any other script
    // fails the test.
    if (i != 2) {
      EXPECT_FALSE(has(scripts[i], "0123456789abcdefghij")) << "script " << i;
    }
  }
}

TEST(PageScripts, ThePatternIsTheConfiguredOne) {
  host::PageScriptOptions options{"k", "w", "w", false, false};
  // The quote in the value shows that the pattern is escaped as a JSON string before it goes into
  // the script.
  options.pattern = "custom\"pattern";
  const auto scripts = host::page_scripts(options);
  EXPECT_TRUE(has(scripts[4], "Object.freeze({ pattern: \"custom\\\"pattern\" })")) << scripts[4];
}

TEST(PageScripts, FreezeAndZoomOnlyWhenAskedFor) {
  const auto scripts = host::page_scripts({"k", "w", "w", true, true});
  ASSERT_EQ(scripts.size(), 10u);
  // With a start position of 0, rfind can match only at the beginning. The freeze therefore leads
  // the pattern script at index 4 and adds no script of its own, while zoom adds the tenth, at
  // index 9.
  EXPECT_EQ(scripts[4].rfind("Object.freeze(Object.prototype)", 0), 0u);
  EXPECT_TRUE(has(scripts[9], "set_webview_zoom"));
}

}  // namespace
}  // namespace vq::bridge
