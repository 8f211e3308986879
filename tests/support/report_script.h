#pragma once
// The script a test page uses to tell the test server what it saw:
// report(name, value) requests /report/<name>?data=<JSON of value>.

namespace vq::test {

inline constexpr const char kQueryReportScript[] =
    "function report(name, value) {"
    "  return fetch('/report/' + name + '?data=' + encodeURIComponent(JSON.stringify(value)));"
    "}";

}  // namespace vq::test
