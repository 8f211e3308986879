#pragma once
// The page of a scripted run: `prelude` (which defines report) in the head,
// then the scenario in an async function; an exception is reported, then
// `done`, so the run ends either way.

#include <string>

namespace vq::test {

inline std::string scenario_page(const std::string& prelude, const std::string& body_script,
                                 const std::string& head = "") {
  return "<!doctype html><html><head><meta charset=utf-8>" + head + "<script>" + prelude +
         "</script></head><body><script>(async () => {\n" + body_script +
         "\n})().catch((e) => report('exception', String(e)).then(() => "
         "report('done')))</script></body></html>";
}

}  // namespace vq::test
