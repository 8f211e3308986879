/*
 * Asks the endpoints in order for release data and turns the first manifest that parses into an
 * Update. Each endpoint's URL is filled in from the current version, target, architecture and
 * bundle type, then fetched; a request that fails without a 2xx status, a bad status or an
 * unusable manifest moves on to the next endpoint, while a 204 ends the check with nothing to
 * offer. The release found is compared with the current version, its platform entry is looked up,
 * and the settings a later download needs are copied into the result.
 */
#include <fmt/format.h>

#include "base/log.h"
#include "json/text.h"
#include "updater/endpoint_template.h"
#include "updater/log_target.h"
#include "updater/request_settings.h"
#include "updater/updater.h"

namespace vq::updater {
namespace {

// What one endpoint answered.
enum class Answer { kFailed, kNoContent, kBadStatus, kBody };

struct EndpointResult {
  Answer answer = Answer::kFailed;
  base::Error error;  // kFailed
  std::string body;   // kBody
};

}  // namespace

// An explicit target is the only key tried, and its own errors are returned. Otherwise the key
// with the bundle type goes first and the plain one second, so os "linux" and arch "x86_64" end
// with "linux-x86_64".
base::Result<std::pair<url::Url, std::string>> Updater::get_urls(
    const RemoteRelease& release, std::optional<base::BundleType> bundle_type) const {
  if (target) {
    auto url = VQ_TRY(release.download_url(*target));
    auto sig = VQ_TRY(release.signature(*target));
    return std::pair(std::move(url), std::move(sig));
  }
  std::vector<std::string> keys;
  if (bundle_type) {
    keys.push_back(
        fmt::format("{}-{}-{}", platform.os, platform.arch, base::bundle_type_name(*bundle_type)));
  }
  keys.push_back(fmt::format("{}-{}", platform.os, platform.arch));
  for (const std::string& key : keys) {
    VQ_LOG_DEBUG(kLogTarget, "Searching for updater target '{}' in release data", key);
    auto url = release.download_url(key);
    auto sig = release.signature(key);
    // Both parts must come from the same key, so a URL is not paired with the signature of another
    // package. A key lacking either is passed over.
    if (url && sig) return std::pair(std::move(url).value(), std::move(sig).value());
  }
  std::string list;
  for (const std::string& key : keys) {
    list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", key);
  }
  return base::make_error(fmt::format(
      "None of the fallback platforms `[{}]` were found in the response `platforms` object", list));
}

base::Result<std::optional<Update>> Updater::check() const {
  // A copy, so that the Accept added here stays out of the headers handed to the Update.
  HeaderMap request_headers = headers;
  if (!request_headers.contains("accept")) {
    (void)request_headers.insert("Accept", "application/json");
  }
  // Without an explicit target this is the bare OS name, unlike the OS-architecture keys that
  // get_urls looks up.
  const std::string template_target = target.value_or(platform.os);

  std::optional<base::Error> last_error;
  std::optional<nlohmann::json> raw_json;
  std::optional<RemoteRelease> release;

  for (const url::Url& endpoint : endpoints) {
    TemplateValues values{version_in_url(current_version), template_target, platform.arch,
                          platform.bundle_type
                              ? std::string(base::bundle_type_name(*platform.bundle_type))
                              : std::string()};
    // A URL that cannot be filled in ends the whole check; the remaining endpoints are not tried.
    auto url = VQ_TRY(fill_endpoint_template(endpoint, values));
    VQ_LOG_DEBUG(kLogTarget, "checking for updates {}", url.href());

    RequestOptions options{&config, timeout, &proxy, proxy_disabled, &http_client_hook, true};
    auto client = VQ_TRY(make_update_client(options));

    EndpointResult result;
    // Stays 0 until a head arrives, which lets the failure branch tell a request without an answer
    // from a body that broke off.
    long status = 0;
    // Where the answer came from: the endpoint, or where its redirects led.
    url::Url answered = url;
    auto sent = client.get(
        url, request_headers,
        [&](const ResponseHead& head) {
          status = head.status;
          answered = head.url;
          // Only a successful answer other than 204 has a body worth reading.
          return status >= 200 && status < 300 && status != 204;
        },
        [&](std::span<const std::uint8_t> chunk) {
          result.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
          return true;
        });

    if (!sent) {
      if (status >= 200 && status < 300) {
        // The head arrived but the body could not be read: the check ends.
        return sent.error();
      }
      VQ_LOG_ERROR(kLogTarget, "failed to check for updates: {}", sent.message());
      last_error = sent.error();
      continue;
    }
    if (status == 204) {
      VQ_LOG_DEBUG(kLogTarget, "update endpoint returned 204 No Content");
      return std::optional<Update>();
    }
    if (status < 200 || status >= 300) {
      VQ_LOG_ERROR(kLogTarget, "update endpoint did not respond with a successful status code");
      // last_error is left alone: if every endpoint answers with a bad status, the generic message
      // after the loop is returned, but an earlier endpoint's error still takes precedence.
      continue;
    }

    // Named by the URL whose body it is, like the errors of reading it.
    auto doc = json::parse_document(result.body);
    // A body that is not JSON ends the check, whereas JSON that is not a valid manifest only moves
    // on to the next endpoint.
    if (!doc) return http_decode_error(answered);
    VQ_LOG_DEBUG(kLogTarget, "update response: {}", json::dump(doc->value));
    raw_json = std::move(doc->value);
    auto parsed = parse_release_manifest(*raw_json, doc->duplicate_keys);
    if (!parsed) {
      VQ_LOG_ERROR(kLogTarget, "failed to deserialize update response: {}", parsed.message());
      last_error = std::move(parsed).error();
      continue;
    }
    VQ_LOG_DEBUG(kLogTarget, "parsed release response {}", debug_string(*parsed));
    // Forgets the failures of earlier endpoints; otherwise the test after the loop would return
    // one of them despite the release found here.
    last_error.reset();
    release = std::move(parsed).value();
    break;
  }

  if (last_error) return std::move(*last_error);
  if (!release) return base::make_error("Could not fetch a valid release JSON from the remote");

  // A comparator decides alone and may accept an older release. Without one the release must be
  // strictly newer, so an equal version is not offered.
  bool offered = version_comparator ? version_comparator(current_version, *release)
                                    : release->version > current_version;

  // The platform entry is required even when nothing is offered.
  auto urls = VQ_TRY(get_urls(*release, platform.bundle_type));
  if (!offered) return std::optional<Update>();

  Update update;
  update.body = release->notes;
  update.current_version = current_version.to_string();
  update.version = release->version.to_string();
  update.date = release->pub_date;
  update.target = template_target;
  update.download_url = std::move(urls.first);
  update.signature = std::move(urls.second);
  // Belongs to the same answer as the release, because the loop stops as soon as a manifest
  // parses.
  update.raw_json = std::move(*raw_json);
  update.proxy = proxy;
  update.proxy_disabled = proxy_disabled;
  update.headers = headers;  // without the Accept added for the check
  update.extract_path = extract_path;
  update.app_name = app_name;
  update.installer_args = installer_args;
  update.current_exe_args = current_exe_args;
  update.platform = platform;
  update.config = config;
  update.dispatcher = dispatcher;
  update.on_before_exit = on_before_exit;
  update.http_client_hook = http_client_hook;
  return std::optional<Update>(std::move(update));
}

}  // namespace vq::updater
