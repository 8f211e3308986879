/*
 * Binds the page's path commands to path_ops and to the directory resolution. Each handler first
 * reads its arguments and answers with the binding error if that fails; otherwise it sends the
 * computed value. Most commands depend on their arguments alone, while resolve also reads the
 * current directory and resolve_directory the process's surroundings.
 */
#include "bridge/services/path_service.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bridge/services/base_directory.h"
#include "bridge/services/command_target.h"
#include "bridge/services/directory_environment.h"
#include "bridge/services/path_ops.h"
#include "runtime/args.h"

namespace vq::bridge::services {

namespace {

using base::Result;
using nlohmann::json;
using runtime::CommandRequest;
using runtime::CommandResponder;

// A command of one `path` argument.
template <class F>
runtime::CommandHandler on_path(F op) {
  // `op` is captured by copy because the handler is called after on_path has returned.
  return [op](CommandRequest request, CommandResponder responder) {
    auto path = runtime::arg<std::string>(request, "path");
    if (!path) {
      responder.error(path.message());
      return;
    }
    responder.ok(op(*path));
  };
}

Result<std::string> current_dir() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // ERANGE means only that the buffer is too small, so the call is repeated with twice the room:
    // 4096, then 8192, and so on. Other errors would not go away by retrying and end the loop.
    if (errno != ERANGE) {
      return base::make_error(
          fmt::format("could not read the current directory: {}", std::strerror(errno)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<json> basename(const CommandRequest& request) {
  auto path = VQ_TRY(runtime::arg<std::string>(request, "path"));
  auto ext = VQ_TRY(runtime::optional_arg<std::string>(request, "ext"));
  return json(path_ops::basename(path, ext));
}

Result<json> resolve(const CommandRequest& request) {
  auto paths = VQ_TRY(runtime::arg<std::vector<std::string>>(request, "paths"));
  // Read before the paths are examined, so the command fails without a readable current directory
  // even if one of the paths is absolute.
  auto cwd = VQ_TRY(current_dir());
  return json(path_ops::resolve(paths, cwd));
}

Result<json> resolve_directory(const CommandRequest& request) {
  auto number = VQ_TRY(runtime::arg<std::int64_t>(request, "directory"));
  auto path = VQ_TRY(runtime::optional_arg<std::string>(request, "path"));
  auto directory = base_directory_from_number(number);
  // Refused before the environment is gathered, so a bad number costs no file read.
  if (!directory) return base::make_error(fmt::format("unknown base directory {}", number));
  // The environment is built anew for each call, so an edit to user-dirs.dirs takes effect on the
  // next one.
  auto dir = VQ_TRY(resolve_base_directory(
      *directory, current_directory_environment(request.app.context().config.identifier)));
  if (!path) return json(dir);
  // join, not resolve, so a leading slash in `path` does not replace the directory: "/home/u" with
  // "/x" gives "/home/u/x".
  return json(path_ops::join({dir, *path}));
}

}  // namespace

PathService::PathService() : Service("path") {
  add_command("basename", runtime::answering(basename));
  add_command("dirname", on_path([](const std::string& p) { return path_ops::dirname(p); }));
  add_command("extname", on_path([](const std::string& p) { return path_ops::extname(p); }));
  add_command("is_absolute",
              on_path([](const std::string& p) { return path_ops::is_absolute(p); }));
  add_command("normalize", on_path([](const std::string& p) { return path_ops::normalize(p); }));
  // Written out because on_path binds a single `path`, whereas this command takes the list
  // `paths`.
  add_command("join", [](CommandRequest request, CommandResponder responder) {
    auto paths = runtime::arg<std::vector<std::string>>(request, "paths");
    if (!paths) {
      responder.error(paths.message());
      return;
    }
    responder.ok(path_ops::join(*paths));
  });
  add_command("resolve", runtime::answering(resolve));
  add_command("resolve_directory", runtime::answering(resolve_directory));
}

}  // namespace vq::bridge::services
