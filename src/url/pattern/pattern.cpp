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
// NOTE: the standard's inputs are USVStrings; bytes from outside may not be
// UTF-8, so they are made scalar values here first.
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

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input) {
  // 1. If input's code point length is less than 2, then return false.
  // NOTE: the byte length stands in for it: a first code point of more than
  // one byte is none of [ { \, so the result is false either way.
  if (input.size() < 2) return false;
  // 2.-3. If input code points[0] is '[', then return true.
  if (input[0] == '[') return true;
  // 4. If input code points[0] is '{' and input code points[1] is '[', then
  //    return true.
  // 5. If input code points[0] is '\' and input code points[1] is '[', then
  //    return true.
  // 6. Return false.
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

base::Result<Component> compile(const char* name, const std::string& input,
                                const EncodingCallback& encode, const PatternOptions& options) {
  auto c = Component::compile(input, encode, options);
  if (!c.ok()) return base::make_error(std::string(name) + " pattern: " + c.message());
  return c;
}

// https://urlpattern.spec.whatwg.org/#create-a-component-match-result
// (the groups come from Component::exec).
UrlPatternComponentResult component_result(std::string input, detail::Groups groups) {
  return UrlPatternComponentResult{std::move(input), std::move(groups)};
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#url-pattern-create, step 2 (input is a
// string):
base::Result<UrlPatternInit> UrlPattern::parse_constructor_string(
    std::string_view pattern, std::optional<std::string_view> base_url) {
  // 2.1. Set init to the result of running parse a constructor string given
  //      input.
  auto init = detail::parse_constructor_string(regex::detail::to_scalar_values(pattern));
  if (!init.ok()) return init.error();
  // 2.2. If baseURL is null and init["protocol"] does not exist, then throw a
  //      TypeError.
  if (!base_url && !init->protocol) {
    return base::make_error("a relative pattern needs a base URL");
  }
  // 2.3. If baseURL is not null, set init["baseURL"] to baseURL.
  if (base_url) init->base_url = regex::detail::to_scalar_values(*base_url);
  return init;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, with a string.
base::Result<UrlPattern> UrlPattern::create(std::string_view pattern,
                                            std::optional<std::string_view> base_url,
                                            UrlPatternOptions options) {
  auto init = parse_constructor_string(pattern, base_url);
  if (!init.ok()) return init.error();
  return create(*init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, from step 3 on (input
// is a URLPatternInit; a string's init arrives here through
// parse_constructor_string).
base::Result<UrlPattern> UrlPattern::create(const UrlPatternInit& raw_init,
                                            UrlPatternOptions options) {
  // 4. Let processedInit be the result of process a URLPatternInit given init,
  //    "pattern", and null for every component.
  auto processed =
      detail::process_init(scalar_init(raw_init), InitType::kPattern, UrlPatternInit{});
  if (!processed.ok()) return processed.error();
  UrlPatternInit& init = *processed;
  // 5. For each component name: if processedInit[componentName] does not
  //    exist, then set it to "*".
  for (auto* field : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                      &init.pathname, &init.search, &init.hash}) {
    if (!*field) *field = "*";
  }
  // 6. If processedInit["protocol"] is a special scheme and
  //    processedInit["port"] is its default port in decimal, set
  //    processedInit["port"] to the empty string.
  if (is_special_scheme(*init.protocol)) {
    auto default_port = default_port_for_scheme(*init.protocol);
    if (default_port && *init.port == std::to_string(*default_port)) init.port = "";
  }

  // 7. Let urlPattern be a new URL pattern.
  // 8. Its protocol component: compile a component given
  //    processedInit["protocol"], canonicalize a protocol, and default
  //    options.
  const PatternOptions defaults = detail::default_options();
  auto protocol = compile("protocol", *init.protocol, detail::canonicalize_protocol, defaults);
  if (!protocol.ok()) return protocol.error();
  // 9. Its username component: canonicalize a username, default options.
  auto username = compile("username", *init.username, detail::canonicalize_username, defaults);
  if (!username.ok()) return username.error();
  // 10. Its password component: canonicalize a password, default options.
  auto password = compile("password", *init.password, detail::canonicalize_password, defaults);
  if (!password.ok()) return password.error();
  // 11. If the hostname pattern is an IPv6 address, its hostname component:
  //     canonicalize an IPv6 hostname, hostname options.
  // 12. Otherwise: canonicalize a hostname, hostname options.
  auto hostname =
      compile("hostname", *init.hostname,
              hostname_pattern_is_ipv6(*init.hostname) ? detail::canonicalize_ipv6_hostname
                                                       : detail::canonicalize_hostname,
              detail::hostname_options());
  if (!hostname.ok()) return hostname.error();
  // 13. Its port component: canonicalize a port (without a protocol), default
  //     options.
  const EncodingCallback port_encoding = [](std::string_view v) {
    return detail::canonicalize_port(v);
  };
  auto port = compile("port", *init.port, port_encoding, defaults);
  if (!port.ok()) return port.error();

  // 14. Let compileOptions be a copy of the default options with ignore case
  //     set to options["ignoreCase"].
  PatternOptions compile_options = defaults;
  compile_options.ignore_case = options.ignore_case;
  // 15. If the protocol component matches a special scheme: its pathname
  //     component is compiled with canonicalize a pathname and the pathname
  //     options with ignore case set to options["ignoreCase"].
  // 16. Otherwise: with canonicalize an opaque pathname and compileOptions.
  const bool special = detail::protocol_component_matches_special_scheme(*protocol);
  PatternOptions path_options = detail::pathname_options();
  path_options.ignore_case = options.ignore_case;
  auto pathname =
      special ? compile("pathname", *init.pathname, detail::canonicalize_pathname, path_options)
              : compile("pathname", *init.pathname, detail::canonicalize_opaque_pathname,
                        compile_options);
  if (!pathname.ok()) return pathname.error();
  // 17. Its search component: canonicalize a search, compileOptions.
  auto search = compile("search", *init.search, detail::canonicalize_search, compile_options);
  if (!search.ok()) return search.error();
  // 18. Its hash component: canonicalize a hash, compileOptions.
  auto hash = compile("hash", *init.hash, detail::canonicalize_hash, compile_options);
  if (!hash.ok()) return hash.error();

  // 19. Return urlPattern.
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

// https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
// True if any component has regexp groups.
bool UrlPattern::has_regexp_groups() const {
  for (const Component* c :
       {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups()) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match with a URL record as
// input, steps 12.4-12.11 and 13-21, without the result.
// NOTE: the components are tested in another order, cheapest first and the
// pathname (which must be serialized) last, stopping at the first that fails;
// a match needs every component to match, so the answer is the same.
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

// https://urlpattern.spec.whatwg.org/#url-pattern-match, steps 1-12: the
// component values to match. nullopt where the standard returns null.
base::Result<std::optional<UrlPattern::Values>> UrlPattern::values_of(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  using Out = std::optional<Values>;
  // 11. If input is a URLPatternInit:
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    // 11.1. If baseURLString was given, throw a TypeError.
    if (base_url) return base::make_error("a base URL cannot come with per-component input");
    // 1.-8. Every component starts as the empty string.
    UrlPatternInit empty;
    for (auto* field : {&empty.protocol, &empty.username, &empty.password, &empty.hostname,
                        &empty.port, &empty.pathname, &empty.search, &empty.hash}) {
      *field = "";
    }
    // 11.2. Let applyResult be the result of process a URLPatternInit given
    //       input, "url" and the component values; if this throws, return
    //       null.
    auto processed = detail::process_init(scalar_init(*init), InitType::kUrl, empty);
    if (!processed.ok()) return Out();
    // 11.3.-11.10. Take each component from applyResult.
    UrlPatternInit& p = *processed;
    return Out(Values{*p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname,
                      *p.search, *p.hash});
  }
  // 12. Otherwise (input is a string):
  const std::string text = regex::detail::to_scalar_values(std::get<std::string>(input));
  // 12.2.1. Let baseURL be null.
  std::optional<Url> base;
  // 12.2.2. If baseURLString was given: parse it with the basic URL parser;
  //         if that fails, return null.
  if (base_url) {
    auto parsed = Url::parse(regex::detail::to_scalar_values(*base_url));
    if (!parsed.ok()) return Out();
    base = std::move(*parsed);
  }
  // 12.2.3. Set url to the result of running the basic URL parser on input
  //         with baseURL.
  // 12.2.4. If url is failure, return null.
  auto url = Url::parse(text, base ? &*base : nullptr);
  if (!url.ok()) return Out();
  // 12.4.-12.11. The scheme, username, password, host (serialized, or the
  //              empty string), port (serialized, or the empty string), URL
  //              path serialization, query and fragment (the empty string for
  //              null).
  return Out(Values{url->scheme, url->username, url->password, url->host.value_or(""),
                    url->port_string(), url->pathname(), url->query.value_or(""),
                    url->fragment.value_or("")});
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, steps 13-21: every
// component's regular expression must match its value.
bool UrlPattern::test_values(const Values& v) const {
  return protocol_.test(v.protocol) && username_.test(v.username) && password_.test(v.password) &&
         hostname_.test(v.hostname) && port_.test(v.port) && pathname_.test(v.pathname) &&
         search_.test(v.search) && hash_.test(v.hash);
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-test: whether the match
// result is non-null.
base::Result<bool> UrlPattern::test(const UrlPatternInput& input,
                                    std::optional<std::string_view> base_url) const {
  auto values = values_of(input, base_url);
  if (!values.ok()) return values.error();
  return values->has_value() && test_values(**values);
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec: the match result.
// https://urlpattern.spec.whatwg.org/#url-pattern-match
base::Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  using Out = std::optional<UrlPatternResult>;
  // 1.-12. The component values.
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
  // 13.-20. RegExpBuiltinExec of each component's regular expression on its
  //         value.
  // 21. If any of them is null, return null.
  std::array<detail::Groups, 8> groups;
  for (size_t i = 0; i < components.size(); ++i) {
    auto g = components[i].first->exec(*components[i].second);
    if (!g) return Out();
    groups[i] = std::move(*g);
  }
  // 22. Let result be a new URLPatternResult.
  UrlPatternResult result;
  // 23. Set result["inputs"] to inputs: the input (10.), and the base URL
  //     string when one was given (12.2.2.3).
  result.inputs.push_back(input);
  if (base_url) result.inputs.emplace_back(std::string(*base_url));
  // 24.-31. Each component's result is the result of creating a component
  //         match result given the component, its value and its exec result.
  UrlPatternComponentResult* outs[] = {&result.protocol, &result.username, &result.password,
                                       &result.hostname, &result.port,     &result.pathname,
                                       &result.search,   &result.hash};
  for (size_t i = 0; i < components.size(); ++i) {
    *outs[i] = component_result(std::move(*components[i].second), std::move(groups[i]));
  }
  return Out(std::move(result));
}

}  // namespace vq::url::pattern
