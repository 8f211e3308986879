// The URL serializer, the URL API's getters and the origin.

#include <string>

#include "url/url.h"

namespace vq::url {

// https://url.spec.whatwg.org/#concept-url-serializer (and the href getter,
// https://url.spec.whatwg.org/#dom-url-href)
std::string Url::href(bool exclude_fragment) const {
  size_t size = scheme.size() + 1;
  if (host) size += 2 + username.size() + password.size() + 2 + host->size() + 6;
  for (const auto& segment : path) size += segment.size() + 1;
  if (query) size += query->size() + 1;
  if (fragment && !exclude_fragment) size += fragment->size() + 1;
  std::string out;
  out.reserve(size + 2);
  // 1. Let output be url's scheme and ':' concatenated.
  out += scheme;
  out += ':';
  // 2. If url's host is non-null:
  if (host) {
    // 2.1. Append "//" to output.
    out += "//";
    // 2.2. If url includes credentials: append url's username, then ':' and
    //      url's password if the password is not empty, then '@'.
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    // 2.3. Append url's host, serialized, to output (the record keeps it
    //      serialized).
    out += *host;
    // 2.4. If url's port is non-null, append ':' followed by url's port,
    //      serialized, to output.
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's
  //    size is greater than 1, and url's path[0] is the empty string, then
  //    append "/." to output.
  // Without "/." a path starting with an empty segment would read back as a host.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  // 4. Append the result of URL path serializing url to output.
  // NOTE: written out in place (as pathname() does it) to append to one
  // string.
  if (has_opaque_path) {
    if (!path.empty()) out += path[0];
  } else {
    for (const auto& segment : path) {
      out += '/';
      out += segment;
    }
  }
  // 5. If url's query is non-null, append '?', followed by url's query, to
  //    output.
  if (query) {
    out += '?';
    out += *query;
  }
  // 6. If excludeFragment is false and url's fragment is non-null, then
  //    append '#', followed by url's fragment, to output.
  if (fragment && !exclude_fragment) {
    out += '#';
    out += *fragment;
  }
  // 7. Return output.
  return out;
}

// https://url.spec.whatwg.org/#dom-url-protocol
std::string Url::protocol() const {
  return scheme + ":";
}

// https://url.spec.whatwg.org/#dom-url-hostname
// 1. If url's host is null, return the empty string.
// 2. Return url's host, serialized.
std::string Url::hostname() const {
  return host.value_or(std::string());
}

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host_and_port() const {
  // 2. If url's host is null, then return the empty string.
  if (!host) return {};
  // 3. If url's port is null, return url's host, serialized.
  if (!port) return *host;
  // 4. Return url's host, serialized, followed by ':' and url's port,
  //    serialized.
  return *host + ":" + std::to_string(*port);
}

// https://url.spec.whatwg.org/#dom-url-port
// 1. If url's port is null, return the empty string.
// 2. Return url's port, serialized.
std::string Url::port_string() const {
  return port ? std::to_string(*port) : std::string();
}

// https://url.spec.whatwg.org/#url-path-serializer (and the pathname getter,
// https://url.spec.whatwg.org/#dom-url-pathname)
std::string Url::pathname() const {
  // 1. If url has an opaque path, then return url's path.
  if (has_opaque_path) return path.empty() ? std::string() : path[0];
  // 2. Let output be the empty string.
  std::string out;
  // 3. For each segment of url's path: append '/' followed by segment to
  //    output.
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  // 4. Return output.
  return out;
}

// https://url.spec.whatwg.org/#dom-url-search
// 1. If url's query is either null or the empty string, return the empty
//    string.
// 2. Return '?', followed by url's query.
std::string Url::search() const {
  if (!query || query->empty()) return {};
  return "?" + *query;
}

// https://url.spec.whatwg.org/#dom-url-hash
// 1. If url's fragment is either null or the empty string, return the empty
//    string.
// 2. Return '#', followed by url's fragment.
std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

// https://url.spec.whatwg.org/#concept-url-origin, serialized as
// https://html.spec.whatwg.org/#ascii-serialisation-of-an-origin
// does it ("null" for an opaque origin; scheme "://" host, then ':' and the
// port if it is non-null, for a tuple origin).
std::string Url::origin() const {
  // "blob": the origin of the URL its path holds, when that parses as an
  // http(s) URL; an opaque origin otherwise.
  // NOTE: there is no blob URL store here, so the blob URL entry is always
  // null. A file URL in the path gives "null" either way: its origin is
  // opaque.
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL in its path, for http(s) only.
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // "ftp", "http", "https", "ws", "wss": the tuple origin (url's scheme,
  // host, port, null domain).
  if (is_special_scheme(scheme) && scheme != "file") {
    std::string out = scheme + "://" + host.value_or(std::string());
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
    return out;
  }
  // "file": left to the implementation; an opaque origin, as the standard
  // advises. Otherwise: a new opaque origin.
  // file URLs and non-special schemes have opaque origins.
  return "null";
}

}  // namespace vq::url
