#include "url/pattern/init.h"

#include <string>

#include "url/pattern/canonicalize.h"
#include "url/pattern/parts.h"
#include "url/url.h"

namespace vq::url::pattern::detail {
namespace {

std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

base::Result<std::string> process_protocol(std::string_view value, InitType type) {
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_protocol(value);
}

base::Result<std::string> process_search(std::string_view value, InitType type) {
  if (!value.empty() && value.front() == '?') value.remove_prefix(1);
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_search(value);
}

base::Result<std::string> process_hash(std::string_view value, InitType type) {
  if (!value.empty() && value.front() == '#') value.remove_prefix(1);
  if (type == InitType::kPattern) return std::string(value);
  return canonicalize_hash(value);
}

base::Result<std::string> process_pathname(std::string_view value, std::string_view protocol,
                                           InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  if (protocol.empty() || url::is_special_scheme(protocol)) return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}

// Stores a processed value, or reports why it failed.
bool assign(std::optional<std::string>& out, base::Result<std::string> value, std::string& error) {
  if (!value.ok()) {
    error = value.message();
    return false;
  }
  out = std::move(*value);
  return true;
}

}  // namespace

base::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                          const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  result.base_url.reset();
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed.ok()) return base::make_error("invalid base URL: " + parsed.message());
    base = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    const bool has_hash = init.hash.has_value();
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // A pattern never takes credentials from its base URL.
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port) result.port = base->port_string();
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !has_hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }

  std::string error;
  const auto fail = [&] { return base::make_error(error); };
  if (init.protocol && !assign(result.protocol, process_protocol(*init.protocol, type), error)) {
    return fail();
  }
  if (init.username) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.username)
                                        : canonicalize_username(*init.username);
    if (!assign(result.username, std::move(v), error)) return fail();
  }
  if (init.password) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.password)
                                        : canonicalize_password(*init.password);
    if (!assign(result.password, std::move(v), error)) return fail();
  }
  if (init.hostname) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.hostname)
                                        : canonicalize_hostname(*init.hostname);
    if (!assign(result.hostname, std::move(v), error)) return fail();
  }
  const std::string protocol = result.protocol.value_or("");
  if (init.port) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.port)
                                        : canonicalize_port(*init.port, protocol);
    if (!assign(result.port, std::move(v), error)) return fail();
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (!assign(result.pathname, process_pathname(pathname, protocol, type), error)) {
      return fail();
    }
  }
  if (init.search && !assign(result.search, process_search(*init.search, type), error)) {
    return fail();
  }
  if (init.hash && !assign(result.hash, process_hash(*init.hash, type), error)) return fail();
  return result;
}

}  // namespace vq::url::pattern::detail
