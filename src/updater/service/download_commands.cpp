// `download`, `install` and `download_and_install`: they work on the ids of
// an offered update and of downloaded bytes in the calling webview's table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/channel.h"
#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"
#include "updater/duration.h"
#include "updater/service/command_support.h"
#include "updater/service/download_event.h"
#include "updater/service/header_args.h"
#include "updater/service/update_commands.h"
#include "updater/service/update_resources.h"

namespace vq::updater::service {
namespace {

struct DownloadArgs {
  std::uint32_t rid = 0;
  std::shared_ptr<bridge::Channel> on_event;
  std::optional<std::vector<HeaderPair>> headers;
  std::optional<std::uint64_t> timeout;
};

base::Result<DownloadArgs> bind_download_args(const runtime::CommandRequest& request) {
  DownloadArgs args;
  args.rid = VQ_TRY(runtime::arg<std::uint32_t>(request, "rid"));
  args.on_event = VQ_TRY(bridge::host::channel_arg(request, "onEvent"));
  args.headers = VQ_TRY(runtime::optional_arg<std::vector<HeaderPair>>(request, "headers"));
  args.timeout = VQ_TRY(runtime::optional_arg<std::uint64_t>(request, "timeout"));
  return args;
}

struct Downloaded {
  std::shared_ptr<bridge::ResourceTable> table;
  std::shared_ptr<const UpdateResource> update;
  std::vector<std::uint8_t> bytes;
};

// Looks the update up, downloads it with the call's headers and timeout and
// reports progress over the channel. The stored update is left as it was.
base::Result<Downloaded> download(const runtime::CommandRequest& request,
                                  const DownloadArgs& args) {
  auto table = VQ_TRY(calling_webview_table(request));
  auto stored = VQ_TRY(table->get_as<UpdateResource>(args.rid));

  Update update = stored->update();
  if (args.headers) {
    // Replaces every header of the check: configured and check-time ones are
    // not sent.
    update.headers = VQ_TRY(download_headers(*args.headers));
  }
  // The check's timeout never carries over; the stored update has none.
  if (args.timeout) update.timeout = Duration::from_millis(*args.timeout);

  // A message the page cannot receive (it went away) is not the download's
  // failure.
  DownloadProgress progress([channel = args.on_event](std::string message) {
    (void)channel->send_json(std::move(message));
  });
  auto bytes = update.download(
      [&](std::size_t chunk, std::optional<std::uint64_t> length) {
        progress.on_chunk(chunk, length);
      },
      [&] { progress.on_finish(); });
  if (!bytes) return std::move(bytes).error();
  return Downloaded{std::move(table), std::move(stored), std::move(bytes).value()};
}

// The channel is dropped (its end marker sent) before the call is answered.
void answer(DownloadArgs& args, const runtime::CommandResponder& responder,
            base::Result<std::string> result) {
  args.on_event.reset();
  if (!result) return (void)responder.error(result.message());
  responder.respond(window_shell::JsonResult{std::move(result).value()});
}

}  // namespace

void download_command(const runtime::CommandRequest& request,
                      const runtime::CommandResponder& responder) {
  auto args = bind_download_args(request);
  if (!args) return (void)responder.error(args.message());
  auto downloaded = download(request, *args);
  if (!downloaded) return answer(*args, responder, std::move(downloaded).error());
  auto bytes = std::make_shared<DownloadedBytesResource>(std::move(downloaded->bytes));
  auto rid = downloaded->table->add(std::move(bytes));
  if (!rid) return answer(*args, responder, std::move(rid).error());
  answer(*args, responder, std::to_string(*rid));
}

void install_command(const runtime::CommandRequest& request,
                     const runtime::CommandResponder& responder) {
  auto update_rid = runtime::arg<std::uint32_t>(request, "updateRid");
  if (!update_rid) return (void)responder.error(update_rid.message());
  auto bytes_rid = runtime::arg<std::uint32_t>(request, "bytesRid");
  if (!bytes_rid) return (void)responder.error(bytes_rid.message());

  auto table = calling_webview_table(request);
  if (!table) return (void)responder.error(table.message());
  auto update = (*table)->get_as<UpdateResource>(*update_rid);
  if (!update) return (void)responder.error(update.message());
  auto bytes = (*table)->get_as<DownloadedBytesResource>(*bytes_rid);
  if (!bytes) return (void)responder.error(bytes.message());

  // On failure both ids stay, so the page may try again.
  auto installed = install_downloaded((*update)->update(), (*bytes)->bytes());
  if (!installed) return (void)responder.error(installed.message());
  (void)(*table)->close(*bytes_rid);
  responder.ok(nullptr);
}

void download_and_install_command(const runtime::CommandRequest& request,
                                  const runtime::CommandResponder& responder) {
  auto args = bind_download_args(request);
  if (!args) return (void)responder.error(args.message());
  auto downloaded = download(request, *args);
  if (!downloaded) return answer(*args, responder, std::move(downloaded).error());
  auto installed = install_downloaded(downloaded->update->update(), downloaded->bytes);
  if (!installed) return answer(*args, responder, installed.error());
  answer(*args, responder, std::string("null"));
}

}  // namespace vq::updater::service
