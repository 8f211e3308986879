// The URL serializer, the URL API's getters and the origin.

#include <string>

#include "url/url.h"

namespace vq::url {

std::string Url::href(bool exclude_fragment) const {
  size_t size = scheme.size() + 1;
  if (host) size += 2 + username.size() + password.size() + 2 + host->size() + 6;
  for (const auto& segment : path) size += segment.size() + 1;
  if (query) size += query->size() + 1;
  if (fragment && !exclude_fragment) size += fragment->size() + 1;
  std::string out;
  out.reserve(size + 2);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  }
  // Without "/." a path starting with an empty segment would read back as a host.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  if (has_opaque_path) {
    if (!path.empty()) out += path[0];
  } else {
    for (const auto& segment : path) {
      out += '/';
      out += segment;
    }
  }
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment && !exclude_fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host.value_or(std::string());
}

std::string Url::host_and_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::port_string() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
  if (has_opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) only.
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (is_special_scheme(scheme) && scheme != "file") {
    std::string out = scheme + "://" + host.value_or(std::string());
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
    return out;
  }
  // file URLs and non-special schemes have opaque origins.
  return "null";
}

}  // namespace vq::url
