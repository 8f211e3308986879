#include "url/pattern/init.h"

#include <string>

#include "url/pattern/canonicalize.h"
#include "url/pattern/parts.h"
#include "url/url.h"

namespace vq::url::pattern::detail {
namespace {

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
// 1. Assert: input is not null.
// 2. If type is not "pattern" return input.
// 3. Return the result of escaping a pattern string given input.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  // 1. If input is the empty string, then return false.
  if (input.empty()) return false;
  // 2. If input[0] is '/', then return true.
  if (input[0] == '/') return true;
  // 3. If type is "url", then return false.
  if (type == InitType::kUrl) return false;
  // 4. If input's code point length is less than 2, then return false.
  // NOTE: the byte length stands in for it: a first code point of more than
  // one byte is neither '\' nor '{', so the result is false either way.
  if (input.size() < 2) return false;
  // 5. If input[0] is '\' and input[1] is '/', then return true.
  // 6. If input[0] is '{' and input[1] is '/', then return true.
  // 7. Return false.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
base::Result<std::string> process_protocol(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single trailing ':'
  //    removed, if any.
  if (!value.empty() && value.back() == ':') value.remove_suffix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::kPattern) return std::string(value);
  // 3. Return the result of running canonicalize a protocol given
  //    strippedValue.
  return canonicalize_protocol(value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
base::Result<std::string> process_search(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading '?'
  //    removed, if any.
  if (!value.empty() && value.front() == '?') value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::kPattern) return std::string(value);
  // 3. Return the result of running canonicalize a search given
  //    strippedValue.
  return canonicalize_search(value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
base::Result<std::string> process_hash(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading '#'
  //    removed, if any.
  if (!value.empty() && value.front() == '#') value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::kPattern) return std::string(value);
  // 3. Return the result of running canonicalize a hash given strippedValue.
  return canonicalize_hash(value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
base::Result<std::string> process_pathname(std::string_view value, std::string_view protocol,
                                           InitType type) {
  // 1. If type is "pattern" then return pathnameValue.
  if (type == InitType::kPattern) return std::string(value);
  // 2. If protocolValue is a special scheme or the empty string, then return
  //    the result of running canonicalize a pathname given pathnameValue.
  if (protocol.empty() || url::is_special_scheme(protocol)) return canonicalize_pathname(value);
  // 3. Return the result of running canonicalize an opaque pathname given
  //    pathnameValue.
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

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// The standard's protocol ... hash arguments are `defaults`; a TypeError it
// throws is an error result here.
base::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                          const UrlPatternInit& defaults) {
  // 1. Let result be the result of creating a new URLPatternInit.
  // 2.-9. Set each component of result that is given (non-null) to its value.
  UrlPatternInit result = defaults;
  result.base_url.reset();
  // 10. Let baseURL be null.
  std::optional<Url> base;
  // 11. If init["baseURL"] exists:
  if (init.base_url) {
    // 11.1. Set baseURL to the result of running the basic URL parser on
    //       init["baseURL"].
    // 11.2. If baseURL is failure, then throw a TypeError.
    auto parsed = Url::parse(*init.base_url);
    if (!parsed.ok()) return base::make_error("invalid base URL: " + parsed.message());
    base = std::move(*parsed);
    const bool has_protocol = init.protocol.has_value();
    const bool has_hostname = init.hostname.has_value();
    const bool has_port = init.port.has_value();
    const bool has_pathname = init.pathname.has_value();
    const bool has_search = init.search.has_value();
    const bool has_hash = init.hash.has_value();
    // 11.3. If init["protocol"] does not exist, then set result["protocol"] to
    //       the result of processing a base URL string given baseURL's scheme
    //       and type.
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme, type);
    // 11.4. If type is not "pattern" and init contains none of "protocol",
    //       "hostname", "port" and "username", set result["username"] from
    //       baseURL's username.
    // A pattern never takes credentials from its base URL.
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port &&
        !init.username) {
      result.username = process_base_url_string(base->username, type);
    }
    // 11.5. If type is not "pattern" and init contains none of "protocol",
    //       "hostname", "port", "username" and "password", set
    //       result["password"] from baseURL's password.
    if (type != InitType::kPattern && !has_protocol && !has_hostname && !has_port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base->password, type);
    }
    // 11.6. If init contains neither "protocol" nor "hostname", set
    //       result["hostname"] from baseURL's host, serialized (the empty
    //       string if it is null).
    if (!has_protocol && !has_hostname) {
      result.hostname = process_base_url_string(base->host.value_or(""), type);
    }
    // 11.7. If init contains none of "protocol", "hostname", and "port", set
    //       result["port"] to baseURL's port, serialized, or the empty string
    //       if it is null.
    if (!has_protocol && !has_hostname && !has_port) result.port = base->port_string();
    // 11.8. If init contains none of "protocol", "hostname", "port", and
    //       "pathname", set result["pathname"] from the result of URL path
    //       serializing baseURL.
    if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
      result.pathname = process_base_url_string(base->pathname(), type);
    }
    // 11.9. If init contains none of "protocol", "hostname", "port",
    //       "pathname", and "search", set result["search"] from baseURL's
    //       query (the empty string if it is null).
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
      result.search = process_base_url_string(base->query.value_or(""), type);
    }
    // 11.10. If init contains none of "protocol", "hostname", "port",
    //        "pathname", "search", and "hash", set result["hash"] from
    //        baseURL's fragment (the empty string if it is null).
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !has_hash) {
      result.hash = process_base_url_string(base->fragment.value_or(""), type);
    }
  }

  std::string error;
  const auto fail = [&] { return base::make_error(error); };
  // 12. If init["protocol"] exists, then set result["protocol"] to the result
  //     of process protocol for init given init["protocol"] and type.
  if (init.protocol && !assign(result.protocol, process_protocol(*init.protocol, type), error)) {
    return fail();
  }
  // 13. If init["username"] exists, process username for init
  //     (https://urlpattern.spec.whatwg.org/#process-username-for-init): as it
  //     is for a pattern, canonicalized otherwise.
  if (init.username) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.username)
                                        : canonicalize_username(*init.username);
    if (!assign(result.username, std::move(v), error)) return fail();
  }
  // 14. If init["password"] exists, process password for init
  //     (https://urlpattern.spec.whatwg.org/#process-password-for-init).
  if (init.password) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.password)
                                        : canonicalize_password(*init.password);
    if (!assign(result.password, std::move(v), error)) return fail();
  }
  // 15. If init["hostname"] exists, process hostname for init
  //     (https://urlpattern.spec.whatwg.org/#process-hostname-for-init).
  if (init.hostname) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.hostname)
                                        : canonicalize_hostname(*init.hostname);
    if (!assign(result.hostname, std::move(v), error)) return fail();
  }
  // 16. Let resultProtocolString be result["protocol"] if it exists;
  //     otherwise the empty string.
  const std::string protocol = result.protocol.value_or("");
  // 17. If init["port"] exists, process port for init
  //     (https://urlpattern.spec.whatwg.org/#process-port-for-init) given
  //     init["port"], resultProtocolString, and type.
  if (init.port) {
    auto v = type == InitType::kPattern ? base::Result<std::string>(*init.port)
                                        : canonicalize_port(*init.port, protocol);
    if (!assign(result.port, std::move(v), error)) return fail();
  }
  // 18. If init["pathname"] exists:
  if (init.pathname) {
    // 18.1. Set result["pathname"] to init["pathname"].
    std::string pathname = *init.pathname;
    // 18.2. If baseURL is not null, does not have an opaque path, and
    //       result["pathname"] is not an absolute pathname:
    if (base && !base->has_opaque_path && !is_absolute_pathname(pathname, type)) {
      // 18.2.1. Let baseURLPath be the result of processing a base URL string
      //         given the URL path serialization of baseURL and type.
      std::string base_path = process_base_url_string(base->pathname(), type);
      // 18.2.2. Let slash index be the index of the last '/' in baseURLPath,
      //         or null.
      size_t slash = base_path.rfind('/');
      // 18.2.3. If slash index is not null: result["pathname"] is baseURLPath
      //         up to and including slash index, then result["pathname"].
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // 18.3. Set result["pathname"] to the result of process pathname for init
    //       given result["pathname"], resultProtocolString, and type.
    if (!assign(result.pathname, process_pathname(pathname, protocol, type), error)) {
      return fail();
    }
  }
  // 19. If init["search"] exists then set result["search"] to the result of
  //     process search for init given init["search"] and type.
  if (init.search && !assign(result.search, process_search(*init.search, type), error)) {
    return fail();
  }
  // 20. If init["hash"] exists then set result["hash"] to the result of
  //     process hash for init given init["hash"] and type.
  if (init.hash && !assign(result.hash, process_hash(*init.hash, type), error)) return fail();
  // 21. Return result.
  return result;
}

}  // namespace vq::url::pattern::detail
