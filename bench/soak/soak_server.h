#pragma once
// The soak's page server on http://localhost:3000 (the origin the permission
// table grants): it serves the two pages, hands the page its next step,
// counts what the page reports, samples the program's process, and restarts
// the web process when the plan says so.
//
// A restart kills the program's web processes. A program that recovers by
// itself brings the page back; one that does not is helped after
// kRecoveryWait: the server asks the program, through `reload`, to load the
// page again, as a user would. Each restart is counted as one or the other,
// so the same soak serves a program with and without its own recovery.

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_port.h"
#include "bench/soak/process_sample.h"
#include "bench/soak/soak_plan.h"

namespace vq::bench {

inline constexpr std::chrono::seconds kRecoveryWait{3};

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Descendants of this process whose command name starts with `name`.
inline std::vector<pid_t> descendants_named(const std::string& name) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> comm;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
      const auto open = stat.find('(');
      const auto close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
        continue;
      }
      comm[pid] = stat.substr(open + 1, close - open - 1);
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      children[parent].push_back(pid);
    }
    closedir(d);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> todo{getpid()};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (pid_t child : children[pid]) {
      if (comm[child].rfind(name, 0) == 0) found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

class SoakServer {
 public:
  // `harness` defines the page's call(), listen(), emit() and stream() for
  // the program under test (`page` is set before it); `csp_b` (when not
  // empty) is page b's content-security policy. `reload(url)` loads `url`
  // in the program's window, from any thread.
  SoakServer(const std::string& harness, const std::string& csp_b, std::vector<SoakStep> plan,
             std::function<void(const std::string& url)> reload)
      : plan_(std::move(plan)), reload_(std::move(reload)) {
    const std::string script = read_text_file(std::string(VQ_BENCH_DIR) + "/soak_page.js");
    for (const std::string page : {"a", "b"}) {
      const std::string html =
          "<!doctype html><html><head><meta charset=utf-8></head><body><script>\nconst page = '" +
          page + "'\n" + harness + "\n" + script + "</script></body></html>";
      const std::string csp = page == "b" ? csp_b : "";
      server_.Get("/" + page, [html, csp](const httplib::Request&, httplib::Response& res) {
        if (!csp.empty()) res.set_header("Content-Security-Policy", csp);
        res.set_header("Cache-Control", "no-store");
        res.set_content(html, "text/html; charset=utf-8");
      });
    }
    server_.Get("/next", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(next(req.get_param_value("doc"), req.get_param_value("page")).dump(),
                      "application/json");
    });
    server_.Post("/done", [this](const httplib::Request& req, httplib::Response& res) {
      done(req.body);
      res.status = 204;
    });
    ok_ = listen_on_bench_port(server_, thread_);
  }

  ~SoakServer() {
    stop_bench_server(server_, thread_);
    for (auto& t : watchdogs_) t.join();
  }

  bool ok() const { return ok_; }
  static std::string first_url() { return "http://localhost:3000/a"; }

  // Waits until the page has taken every step (or failed, or `limit`
  // passed), then until the program's threads and descriptors are back to
  // what they were at the start (for at most `settle`: the worker pool lets
  // threads it started for bursts go after a minute without work). The
  // report is one JSON object.
  nlohmann::json wait(std::chrono::seconds limit, std::chrono::seconds settle) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, limit, [this] { return finished_; });
      if (!finished_)
        errors_.push_back("the soak did not end within " + std::to_string(limit.count()) +
                          " s (step " + std::to_string(index_) + ")");
    }
    record(sample_process("end"));
    const auto start = sample_labelled("start");
    const auto deadline = std::chrono::steady_clock::now() + settle;
    ProcessSample last = sample_process("settled");
    while (std::chrono::steady_clock::now() < deadline && start &&
           (last.threads > start->threads || last.fds > start->fds)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      last = sample_process("settled");
    }
    record(last);
    std::lock_guard lock(mutex_);
    nlohmann::json samples = nlohmann::json::array();
    for (const auto& s : samples_) samples.push_back(to_json(s));
    return {{"samples", samples},
            {"counts", counts_},
            {"documents", documents_.size()},
            {"restarts_by_itself", restarts_self_},
            {"restarts_helped", restarts_helped_},
            {"errors", errors_}};
  }

 private:
  void record(ProcessSample s) {
    std::lock_guard lock(mutex_);
    samples_.push_back(std::move(s));
  }

  std::optional<ProcessSample> sample_labelled(const std::string& label) {
    std::lock_guard lock(mutex_);
    for (const auto& s : samples_) {
      if (s.label == label) return s;
    }
    return std::nullopt;
  }

  nlohmann::json next(const std::string& doc, const std::string& page) {
    std::unique_lock lock(mutex_);
    documents_.insert(doc);
    if (restart_pending_) {
      if (doc == restart_doc_) return {{"action", "wait"}};
      // A new document: the page is back.
      restart_pending_ = false;
      ++(restart_helped_now_ ? restarts_helped_ : restarts_self_);
      ++index_;
    }
    for (;;) {
      if (finished_ || index_ >= plan_.size()) {
        finish_locked();
        return {{"action", "end"}};
      }
      const SoakStep& step = plan_[index_];
      if (step.action == "sample") {
        lock.unlock();
        auto s = sample_process(step.label);
        lock.lock();
        samples_.push_back(std::move(s));
        ++index_;
        continue;
      }
      if (step.action == "navigate") {
        ++index_;
        ++counts_["navigations"];
        return {{"action", "goto"}, {"page", step.page}};
      }
      if (step.action == "restart") {
        restart_pending_ = true;
        restart_helped_now_ = false;
        restart_doc_ = doc;
        const std::string url = "http://localhost:3000/" + page;
        const auto killed = descendants_named("WebKitWebProces");
        if (killed.empty()) errors_.push_back("restart: no web process to kill");
        for (pid_t pid : killed) ::kill(pid, SIGKILL);
        watchdogs_.emplace_back([this, url, round = index_] {
          std::this_thread::sleep_for(kRecoveryWait);
          {
            std::lock_guard lock(mutex_);
            if (!restart_pending_ || index_ != round || finished_) return;
            restart_helped_now_ = true;
          }
          reload_(url);
        });
        return {{"action", "wait"}};
      }
      if (step.page != page) {
        // Steps for the other page: go there (a navigation too).
        ++counts_["navigations"];
        return {{"action", "goto"}, {"page", step.page}};
      }
      return to_json(step, index_);
    }
  }

  void done(const std::string& body) {
    auto report = nlohmann::json::parse(body, nullptr, false);
    std::lock_guard lock(mutex_);
    if (!report.is_object()) return;
    if (report.contains("error")) {
      errors_.push_back("page: " + report["error"].dump());
      finish_locked();
      return;
    }
    if (report.value("step", std::size_t{0}) != index_) return;  // a stale report
    const std::string transport = plan_[index_].page == "b" ? "_b" : "_a";
    for (auto& [key, value] : report.items()) {
      if (key == "step" || !value.is_number()) continue;
      counts_[key == "calls" ? key + transport : key] += value.get<std::int64_t>();
    }
    ++index_;
  }

  void finish_locked() {
    finished_ = true;
    cv_.notify_all();
  }

  httplib::Server server_;
  bool ok_ = false;
  std::thread thread_;
  const std::vector<SoakStep> plan_;
  const std::function<void(const std::string&)> reload_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t index_ = 0;
  bool finished_ = false;
  std::set<std::string> documents_;
  std::map<std::string, std::int64_t> counts_;
  std::vector<ProcessSample> samples_;
  std::vector<std::string> errors_;
  bool restart_pending_ = false;
  bool restart_helped_now_ = false;
  std::string restart_doc_;
  int restarts_self_ = 0;
  int restarts_helped_ = 0;
  std::vector<std::thread> watchdogs_;
};

}  // namespace vq::bench
