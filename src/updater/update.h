#pragma once
// An offered update: what a check found, everything its download and its
// installation need, and the download itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/result.h"
#include "base/rfc3339.h"
#include "updater/config.h"
#include "updater/duration.h"
#include "updater/header_map.h"
#include "updater/hooks.h"
#include "updater/http_client.h"
#include "url/url.h"

namespace vq::updater {

struct Update {
  std::optional<std::string> body;  // the manifest's notes
  std::string current_version;
  std::string version;  // canonical form of the manifest's version
  std::optional<base::OffsetDateTime> date;
  std::string target;  // the custom target, else the operating-system name
  url::Url download_url;
  std::string signature;  // base64 of a minisign signature file
  nlohmann::json raw_json;

  // Request settings of the download. The timeout starts unset: a download
  // sets its own.
  std::optional<Duration> timeout;
  std::optional<url::Url> proxy;
  bool proxy_disabled = false;
  HeaderMap headers;

  std::filesystem::path extract_path;  // the install path
  std::string app_name;
  std::vector<std::string> installer_args;
  std::vector<std::string> current_exe_args;
  base::PlatformFacts platform;

  Config config;
  MainThreadDispatcher dispatcher;
  BeforeExitHook on_before_exit;
  HttpClientHook http_client_hook;

  // Called per received chunk with its length and the announced length.
  using ChunkCallback =
      std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
  // Called once after the last chunk, before verification.
  using FinishCallback = std::function<void()>;

  // Downloads the archive and returns it only once its signature verifies
  // against the configuration's public key. Blocks; callbacks run on the
  // calling thread, in order.
  base::Result<std::vector<std::uint8_t>> download(const ChunkCallback& on_chunk,
                                                   const FinishCallback& on_finish) const;
};

}  // namespace vq::updater
