#pragma once
// The soak's plan: a list of steps the page takes one after the other, asking
// the program's page server for each. A warm-up does a little of everything,
// then every round does its share of the whole: over `rounds` (20 by
// default) rounds, 100,000 trivial calls over each transport, 10,000 events,
// 1,000 channels of mixed sizes, 200 navigations between the two pages and
// 20 web-process restarts. The program's process is sampled at the start,
// after the warm-up and after every round.

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vq::bench {

struct SoakStep {
  // calls | events | channels: done by the page on `page` ("a" or "b");
  // navigate: the page goes to `page`; restart: the program's web process
  // is killed and the page must come back; sample: the server samples the
  // program's process under `label`.
  std::string action;
  std::string page;
  int n = 0;
  int inflight = 1;
  std::string label;
};

inline nlohmann::json to_json(const SoakStep& s, std::size_t index) {
  return {{"action", s.action},     {"page", s.page},   {"n", s.n},
          {"inflight", s.inflight}, {"label", s.label}, {"index", index}};
}

struct SoakTotals {
  int calls_per_transport = 100000;
  int events = 10000;
  int channels = 1000;
  int navigations = 200;
  int restarts = 20;
};

inline std::vector<SoakStep> soak_plan(int rounds, SoakTotals totals = {}) {
  std::vector<SoakStep> plan;
  auto add = [&](std::string action, std::string page, int n, int inflight) {
    if (n > 0) plan.push_back({std::move(action), std::move(page), n, inflight, ""});
  };
  auto sample = [&](std::string label) { plan.push_back({"sample", "", 0, 0, std::move(label)}); };
  auto navigations = [&](int n) {
    // Back and forth, each page making a few calls before it leaves.
    for (int i = 0; i < n; ++i) {
      const std::string to = i % 2 == 0 ? "b" : "a";
      plan.push_back({"navigate", to, 0, 0, ""});
      add("calls", to, 20, 4);
    }
  };
  // Sequential calls and calls in flight, on both pages.
  auto calls = [&](const std::string& page, int n) {
    add("calls", page, n / 10, 1);
    add("calls", page, n - n / 10, 50);
  };

  sample("start");
  // Warm-up: every kind of work a few times, so pools, caches and the
  // engine's own lazy state exist before the baseline is taken.
  calls("a", 2000);
  add("events", "a", 200, 20);
  add("channels", "a", 20, 4);
  calls("b", 2000);
  add("events", "b", 200, 20);
  add("channels", "b", 20, 4);
  navigations(4);
  plan.push_back({"restart", "", 0, 0, ""});
  plan.push_back({"restart", "", 0, 0, ""});
  add("calls", "a", 200, 10);
  sample("warm");

  for (int r = 0; r < rounds; ++r) {
    // This round's share of each total (the remainders go to the last one).
    auto share = [&](int total) { return total / rounds + (r == rounds - 1 ? total % rounds : 0); };
    calls("a", share(totals.calls_per_transport));
    add("events", "a", share(totals.events) / 2, 20);
    add("channels", "a", share(totals.channels) / 2, 4);
    navigations(share(totals.navigations));
    calls("b", share(totals.calls_per_transport));
    add("events", "b", share(totals.events) - share(totals.events) / 2, 20);
    add("channels", "b", share(totals.channels) - share(totals.channels) / 2, 4);
    for (int i = 0; i < share(totals.restarts); ++i) {
      plan.push_back({"restart", "", 0, 0, ""});
      add("calls", "a", 100, 10);
    }
    sample("round " + std::to_string(r + 1));
  }
  return plan;
}

// The totals divided by `divisor` (for trying the soak out quickly).
inline SoakTotals divided_totals(int divisor) {
  SoakTotals t;
  if (divisor <= 1) return t;
  t.calls_per_transport /= divisor;
  t.events /= divisor;
  t.channels /= divisor;
  t.navigations /= divisor;
  t.restarts /= divisor;
  return t;
}

// Command line of both soak programs: [ROUNDS [DIVISOR]].
inline std::vector<SoakStep> soak_plan_from_args(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int divisor = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  return soak_plan(rounds, divided_totals(divisor));
}

}  // namespace vq::bench
