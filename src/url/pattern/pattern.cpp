#include "url/pattern/pattern.h"

#include <array>

#include "regex/utf8.h"
#include "url/pattern/canonicalize.h"
#include "url/pattern/constructor_string.h"
#include "url/pattern/init.h"
#include "url/url.h"

namespace vq::url::pattern {

using detail::Component;
using detail::EncodingCallback;
using detail::InitType;
using detail::PatternOptions;

struct UrlPattern::Values {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

// Strings reach the pattern code as scalar values, as they would from a
// browser: malformed UTF-8 reads as U+FFFD.
std::optional<std::string> scalar(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return regex::detail::to_scalar_values(*s);
}

UrlPatternInit scalar_init(const UrlPatternInit& init) {
  UrlPatternInit out;
  out.protocol = scalar(init.protocol);
  out.username = scalar(init.username);
  out.password = scalar(init.password);
  out.hostname = scalar(init.hostname);
  out.port = scalar(init.port);
  out.pathname = scalar(init.pathname);
  out.search = scalar(init.search);
  out.hash = scalar(init.hash);
  out.base_url = scalar(init.base_url);
  return out;
}

bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

base::Result<Component> compile(const char* name, const std::string& input,
                                const EncodingCallback& encode, const PatternOptions& options) {
  auto c = Component::compile(input, encode, options);
  if (!c.ok()) return base::make_error(std::string(name) + " pattern: " + c.message());
  return c;
}

UrlPatternComponentResult component_result(std::string input, detail::Groups groups) {
  return UrlPatternComponentResult{std::move(input), std::move(groups)};
}

}  // namespace

base::Result<UrlPatternInit> UrlPattern::parse_constructor_string(
    std::string_view pattern, std::optional<std::string_view> base_url) {
  auto init = detail::parse_constructor_string(regex::detail::to_scalar_values(pattern));
  if (!init.ok()) return init.error();
  if (!base_url && !init->protocol) {
    return base::make_error("a relative pattern needs a base URL");
  }
  if (base_url) init->base_url = regex::detail::to_scalar_values(*base_url);
  return init;
}

base::Result<UrlPattern> UrlPattern::create(std::string_view pattern,
                                            std::optional<std::string_view> base_url,
                                            UrlPatternOptions options) {
  auto init = parse_constructor_string(pattern, base_url);
  if (!init.ok()) return init.error();
  return create(*init, options);
}

base::Result<UrlPattern> UrlPattern::create(const UrlPatternInit& raw_init,
                                            UrlPatternOptions options) {
  auto processed =
      detail::process_init(scalar_init(raw_init), InitType::kPattern, UrlPatternInit{});
  if (!processed.ok()) return processed.error();
  UrlPatternInit& init = *processed;
  for (auto* field : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                      &init.pathname, &init.search, &init.hash}) {
    if (!*field) *field = "*";
  }
  if (is_special_scheme(*init.protocol)) {
    auto default_port = default_port_for_scheme(*init.protocol);
    if (default_port && *init.port == std::to_string(*default_port)) init.port = "";
  }

  const PatternOptions defaults = detail::default_options();
  auto protocol = compile("protocol", *init.protocol, detail::canonicalize_protocol, defaults);
  if (!protocol.ok()) return protocol.error();
  auto username = compile("username", *init.username, detail::canonicalize_username, defaults);
  if (!username.ok()) return username.error();
  auto password = compile("password", *init.password, detail::canonicalize_password, defaults);
  if (!password.ok()) return password.error();
  auto hostname =
      compile("hostname", *init.hostname,
              hostname_pattern_is_ipv6(*init.hostname) ? detail::canonicalize_ipv6_hostname
                                                       : detail::canonicalize_hostname,
              detail::hostname_options());
  if (!hostname.ok()) return hostname.error();
  const EncodingCallback port_encoding = [](std::string_view v) {
    return detail::canonicalize_port(v);
  };
  auto port = compile("port", *init.port, port_encoding, defaults);
  if (!port.ok()) return port.error();

  PatternOptions compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  const bool special = detail::protocol_component_matches_special_scheme(*protocol);
  PatternOptions path_options = detail::pathname_options();
  path_options.ignore_case = options.ignore_case;
  auto pathname =
      special ? compile("pathname", *init.pathname, detail::canonicalize_pathname, path_options)
              : compile("pathname", *init.pathname, detail::canonicalize_opaque_pathname,
                        compile_options);
  if (!pathname.ok()) return pathname.error();
  auto search = compile("search", *init.search, detail::canonicalize_search, compile_options);
  if (!search.ok()) return search.error();
  auto hash = compile("hash", *init.hash, detail::canonicalize_hash, compile_options);
  if (!hash.ok()) return hash.error();

  return UrlPattern(std::move(*protocol), std::move(*username), std::move(*password),
                    std::move(*hostname), std::move(*port), std::move(*pathname),
                    std::move(*search), std::move(*hash));
}

void UrlPattern::widen(UrlPatternInit& init) {
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
}

base::Result<UrlPattern> UrlPattern::parse_widened(std::string_view pattern) {
  auto init = parse_constructor_string(pattern);
  if (!init.ok()) return init.error();
  widen(*init);
  return create(*init);
}

bool UrlPattern::has_regexp_groups() const {
  for (const Component* c :
       {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups()) return true;
  }
  return false;
}

bool UrlPattern::test(const Url& url) const {
  if (!protocol_.test(url.scheme) || !username_.test(url.username) ||
      !password_.test(url.password)) {
    return false;
  }
  if (!hostname_.test(url.host ? std::string_view(*url.host) : std::string_view())) return false;
  // At most five digits: the string stays in its small-string buffer.
  if (!port_.test(url.port_string())) return false;
  if (!search_.test(url.query ? std::string_view(*url.query) : std::string_view())) return false;
  if (!hash_.test(url.fragment ? std::string_view(*url.fragment) : std::string_view())) {
    return false;
  }
  return pathname_.test(url.pathname());
}

base::Result<std::optional<UrlPattern::Values>> UrlPattern::values_of(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  using Out = std::optional<Values>;
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url) return base::make_error("a base URL cannot come with per-component input");
    UrlPatternInit empty;
    for (auto* field : {&empty.protocol, &empty.username, &empty.password, &empty.hostname,
                        &empty.port, &empty.pathname, &empty.search, &empty.hash}) {
      *field = "";
    }
    auto processed = detail::process_init(scalar_init(*init), InitType::kUrl, empty);
    if (!processed.ok()) return Out();
    UrlPatternInit& p = *processed;
    return Out(Values{*p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname,
                      *p.search, *p.hash});
  }
  const std::string text = regex::detail::to_scalar_values(std::get<std::string>(input));
  std::optional<Url> base;
  if (base_url) {
    auto parsed = Url::parse(regex::detail::to_scalar_values(*base_url));
    if (!parsed.ok()) return Out();
    base = std::move(*parsed);
  }
  auto url = Url::parse(text, base ? &*base : nullptr);
  if (!url.ok()) return Out();
  return Out(Values{url->scheme, url->username, url->password, url->host.value_or(""),
                    url->port_string(), url->pathname(), url->query.value_or(""),
                    url->fragment.value_or("")});
}

bool UrlPattern::test_values(const Values& v) const {
  return protocol_.test(v.protocol) && username_.test(v.username) && password_.test(v.password) &&
         hostname_.test(v.hostname) && port_.test(v.port) && pathname_.test(v.pathname) &&
         search_.test(v.search) && hash_.test(v.hash);
}

base::Result<bool> UrlPattern::test(const UrlPatternInput& input,
                                    std::optional<std::string_view> base_url) const {
  auto values = values_of(input, base_url);
  if (!values.ok()) return values.error();
  return values->has_value() && test_values(**values);
}

base::Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  using Out = std::optional<UrlPatternResult>;
  auto values = values_of(input, base_url);
  if (!values.ok()) return values.error();
  if (!values->has_value()) return Out();
  Values& v = **values;
  const std::array<std::pair<const Component*, std::string*>, 8> components{{
      {&protocol_, &v.protocol},
      {&username_, &v.username},
      {&password_, &v.password},
      {&hostname_, &v.hostname},
      {&port_, &v.port},
      {&pathname_, &v.pathname},
      {&search_, &v.search},
      {&hash_, &v.hash},
  }};
  std::array<detail::Groups, 8> groups;
  for (size_t i = 0; i < components.size(); ++i) {
    auto g = components[i].first->exec(*components[i].second);
    if (!g) return Out();
    groups[i] = std::move(*g);
  }
  UrlPatternResult result;
  result.inputs.push_back(input);
  if (base_url) result.inputs.emplace_back(std::string(*base_url));
  UrlPatternComponentResult* outs[] = {&result.protocol, &result.username, &result.password,
                                       &result.hostname, &result.port,     &result.pathname,
                                       &result.search,   &result.hash};
  for (size_t i = 0; i < components.size(); ++i) {
    *outs[i] = component_result(std::move(*components[i].second), std::move(groups[i]));
  }
  return Out(std::move(result));
}

}  // namespace vq::url::pattern
