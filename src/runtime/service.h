#pragma once
// A service: a named part of the program that the application initialises at
// build time, tells about opened URLs and the exit, and whose commands pages
// call as plugin:<name>|<command>.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "runtime/app_handle.h"
#include "runtime/command.h"
#include "url/url.h"

namespace vq::runtime {

class Service {
 public:
  // `name`: lower case with hyphens ("deep-link"); unique in the application.
  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const { return name_; }

  // Reads the service's settings: the entry under its name in the
  // configuration's `plugins` map, or null when there is none. An error stops
  // the build with "Error deserializing 'plugins.{name}' within your Quarn
  // configuration: {message}".
  virtual base::Status configure(const nlohmann::json& settings) {
    (void)settings;
    return {};
  }

  // Called once while the application is built, in registration order, on
  // the main thread, after configure. An error stops the build as it is.
  virtual base::Status setup(const AppHandle& app) {
    (void)app;
    return {};
  }

  // URLs the program was asked to open (main thread).
  virtual void on_opened_urls(const AppHandle& app, const std::vector<url::Url>& urls) {
    (void)app;
    (void)urls;
  }

  // The event loop has ended (main thread); the process is about to exit.
  virtual void on_exit(const AppHandle& app) { (void)app; }

  const CommandTable& commands() const { return commands_; }

 protected:
  // Commands are added while the service is constructed or set up, never
  // once the application runs.
  void add_command(std::string name, CommandHandler handler,
                   CommandExecution execution = CommandExecution::kWorkerPool) {
    commands_[std::move(name)] = Command{std::move(handler), execution};
  }

 private:
  std::string name_;
  CommandTable commands_;
};

}  // namespace vq::runtime
