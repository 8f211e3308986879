// The basic URL parser: one pass over the input through the states of the
// URL Standard. The input is walked byte by byte; every delimiter is ASCII and
// every encode set encodes all non-ASCII bytes, so multi-byte code points need
// no decoding here.

#include "url/url.h"

#include <cstddef>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/encode_sets.h"

namespace vq::url {
namespace {

using detail::append_encoded;

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && base::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && base::is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || base::ascii_iequals(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || base::ascii_iequals(s, ".%2e") || base::ascii_iequals(s, "%2e.") ||
         base::ascii_iequals(s, "%2e%2e");
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Trims leading and trailing C0 controls and spaces (for a fresh parse),
// drops tabs and newlines, and repairs malformed UTF-8. Copies only when the
// input needs a change.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  // Most inputs are printable ASCII and need no copy.
  bool plain = true;
  for (char c : input) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return input;
  bool has_tab_or_newline = false;
  bool has_non_ascii = false;
  for (char c : input) {
    has_tab_or_newline = has_tab_or_newline || is_tab_or_newline(c);
    has_non_ascii = has_non_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  const bool needs_repair = has_non_ascii && !base::is_valid_utf8(input);
  if (!has_tab_or_newline && !needs_repair) return input;
  // Repair before dropping tabs and newlines: a browser decodes first, so a
  // tab between two stray bytes keeps them apart.
  std::string repaired;
  if (needs_repair) {
    base::append_utf8_replacing_errors(repaired, input);
    input = repaired;
  }
  storage.clear();
  storage.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) storage += c;
  }
  return storage;
}

class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, std::optional<UrlState> state_override)
      : input_(input),
        base_(base),
        url_(url),
        has_override_(state_override.has_value()),
        override_(state_override.value_or(UrlState::kSchemeStart)),
        state_(state_override.value_or(UrlState::kSchemeStart)) {}

  base::Status run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  // End of the run of bytes from the pointer on that `is_delimiter` does not
  // stop; states that only collect bytes consume such a run in one step.
  template <class Pred>
  std::ptrdiff_t run_end(Pred is_delimiter) const {
    std::ptrdiff_t end = p_;
    while (end < size() && !is_delimiter(input_[end])) ++end;
    return end;
  }
  std::string_view run(std::ptrdiff_t end) const { return input_.substr(p_, end - p_); }
  // The input from the current code point on.
  std::string_view from_pointer() const {
    return p_ < size() ? input_.substr(p_) : std::string_view();
  }
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }

  base::Status scheme_state(int c, bool* done);
  base::Status authority_state(int c);
  base::Status host_state(int c, bool* done);
  base::Status port_state(int c, bool* done);
  base::Status file_host_state(int c, bool* done);
  void path_state(int c);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  const bool has_override_;
  const UrlState override_;
  UrlState state_;
  std::ptrdiff_t p_ = 0;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

base::Status Parser::run() {
  special_ = is_special_scheme(url_.scheme);
  buffer_.reserve(input_.size());
  for (p_ = 0;; ++p_) {
    const int c = at(p_);
    bool done = false;
    switch (state_) {
      case UrlState::kSchemeStart:
        if (base::is_ascii_alpha(c)) {
          buffer_ += base::to_ascii_lower(static_cast<char>(c));
          state_ = UrlState::kScheme;
        } else if (!has_override_) {
          state_ = UrlState::kNoScheme;
          --p_;
        } else {
          return base::make_error("invalid scheme");
        }
        break;

      case UrlState::kScheme: {
        base::Status s = scheme_state(c, &done);
        if (!s || done) return s;
        break;
      }

      case UrlState::kNoScheme:
        if (base_ == nullptr) return base::make_error("relative URL without a base");
        if (base_->has_opaque_path && c != '#') {
          return base::make_error("relative URL against a URL with an opaque path");
        }
        if (base_->has_opaque_path) {
          set_scheme(base_->scheme);
          url_.has_opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment.emplace();
          state_ = UrlState::kFragment;
        } else if (base_->scheme != "file") {
          state_ = UrlState::kRelative;
          --p_;
        } else {
          state_ = UrlState::kFile;
          --p_;
        }
        break;

      case UrlState::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = UrlState::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = UrlState::kRelative;
          --p_;
        }
        break;

      case UrlState::kPathOrAuthority:
        if (c == '/') {
          state_ = UrlState::kAuthority;
        } else {
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      case UrlState::kRelative:
        set_scheme(base_->scheme);
        if (c == '/' || (special() && c == '\\')) {
          state_ = UrlState::kRelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state_ = UrlState::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state_ = UrlState::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = UrlState::kPath;
            --p_;
          }
        }
        break;

      case UrlState::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = UrlState::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = UrlState::kAuthority;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      case UrlState::kSpecialAuthoritySlashes:
        state_ = UrlState::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
        } else {
          --p_;
        }
        break;

      case UrlState::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = UrlState::kAuthority;
          --p_;
        }
        break;

      case UrlState::kAuthority: {
        base::Status s = authority_state(c);
        if (!s) return s;
        break;
      }

      case UrlState::kHost:
      case UrlState::kHostname: {
        base::Status s = host_state(c, &done);
        if (!s || done) return s;
        break;
      }

      case UrlState::kPort: {
        base::Status s = port_state(c, &done);
        if (!s || done) return s;
        break;
      }

      case UrlState::kFile:
        set_scheme("file");
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state_ = UrlState::kFileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state_ = UrlState::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state_ = UrlState::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = UrlState::kPath;
            --p_;
          }
        } else {
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      case UrlState::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = UrlState::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      case UrlState::kFileHost: {
        base::Status s = file_host_state(c, &done);
        if (!s || done) return s;
        break;
      }

      case UrlState::kPathStart:
        if (url_.path.capacity() == 0) url_.path.reserve(4);
        if (special()) {
          state_ = UrlState::kPath;
          if (c != '/' && c != '\\') --p_;
        } else if (!has_override_ && c == '?') {
          url_.query.emplace();
          state_ = UrlState::kQuery;
        } else if (!has_override_ && c == '#') {
          url_.fragment.emplace();
          state_ = UrlState::kFragment;
        } else if (c != kEof) {
          state_ = UrlState::kPath;
          if (c != '/') --p_;
        } else if (has_override_ && !url_.host) {
          url_.path.emplace_back();
        }
        break;

      case UrlState::kPath:
        path_state(c);
        break;

      case UrlState::kOpaquePath:
        if (!url_.has_opaque_path || url_.path.empty()) {
          url_.has_opaque_path = true;
          url_.path.assign(1, std::string());
        }
        if (c == '?' || c == '#') {
          // Spaces ending an opaque path before a query or fragment are
          // dropped: once the query or fragment went, they would trail the
          // URL and a reparse would trim them.
          std::string& path = url_.path[0];
          while (!path.empty() && path.back() == ' ') path.pop_back();
          if (c == '?') {
            url_.query.emplace();
            state_ = UrlState::kQuery;
          } else {
            url_.fragment.emplace();
            state_ = UrlState::kFragment;
          }
        } else if (c != kEof) {
          const auto end = run_end([](char b) { return b == '?' || b == '#'; });
          append_encoded(url_.path[0], run(end), detail::kC0ControlSet);
          p_ = end - 1;
        }
        break;

      case UrlState::kQuery:
        // The encoding is always UTF-8, so each byte is encoded as it comes.
        if (!has_override_ && c == '#') {
          url_.fragment.emplace();
          state_ = UrlState::kFragment;
        } else if (c != kEof) {
          if (!url_.query) url_.query.emplace();
          const bool stop_at_hash = !has_override_;
          const auto end = run_end([stop_at_hash](char b) { return stop_at_hash && b == '#'; });
          append_encoded(*url_.query, run(end),
                         special() ? detail::kSpecialQuerySet : detail::kQuerySet);
          p_ = end - 1;
        }
        break;

      case UrlState::kFragment:
        if (c != kEof) {
          if (!url_.fragment) url_.fragment.emplace();
          append_encoded(*url_.fragment, input_.substr(p_), detail::kFragmentSet);
          p_ = size() - 1;
        }
        break;
    }
    if (p_ >= size()) break;
  }
  return {};
}

base::Status Parser::scheme_state(int c, bool* done) {
  if (base::is_ascii_alpha(c) || base::is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += base::to_ascii_lower(static_cast<char>(c));
    return {};
  }
  if (c == ':') {
    if (has_override_) {
      const bool buffer_special = is_special_scheme(buffer_);
      // A scheme change that would alter the URL's shape is silently refused.
      if (special() != buffer_special ||
          ((url_.includes_credentials() || url_.port) && buffer_ == "file") ||
          (url_.scheme == "file" && url_.host && url_.host->empty())) {
        *done = true;
        return {};
      }
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (has_override_) {
      if (url_.port && url_.port == Url::default_port(url_.scheme)) url_.port.reset();
      *done = true;
      return {};
    }
    if (url_.scheme == "file") {
      state_ = UrlState::kFile;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = UrlState::kSpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = UrlState::kSpecialAuthoritySlashes;
    } else if (at(p_ + 1) == '/') {
      state_ = UrlState::kPathOrAuthority;
      ++p_;
    } else {
      url_.has_opaque_path = true;
      url_.path.assign(1, std::string());
      state_ = UrlState::kOpaquePath;
    }
    return {};
  }
  if (!has_override_) {
    buffer_.clear();
    state_ = UrlState::kNoScheme;
    p_ = -1;
    return {};
  }
  return base::make_error("invalid scheme");
}

base::Status Parser::authority_state(int c) {
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username,
                     static_cast<unsigned char>(b), detail::kUserinfoSet);
    }
    buffer_.clear();
    return {};
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return base::make_error("empty host");
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = UrlState::kHost;
    return {};
  }
  const bool special_url = special();
  const auto end = run_end([special_url](char b) {
    return b == '@' || b == '/' || b == '?' || b == '#' || (special_url && b == '\\');
  });
  buffer_ += run(end);
  p_ = end - 1;
  return {};
}

base::Status Parser::host_state(int c, bool* done) {
  if (has_override_ && url_.scheme == "file") {
    --p_;
    state_ = UrlState::kFileHost;
    return {};
  }
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return base::make_error("empty host");
    if (has_override_ && override_ == UrlState::kHostname) {
      return base::make_error("port not allowed in hostname");
    }
    auto host = parse_host(buffer_, !special());
    if (!host) return std::move(host).error();
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = UrlState::kPort;
    return {};
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    --p_;
    if (special() && buffer_.empty()) return base::make_error("empty host");
    if (has_override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return base::make_error("empty host");
    }
    auto host = parse_host(buffer_, !special());
    if (!host) return std::move(host).error();
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = UrlState::kPathStart;
    if (has_override_) *done = true;
    return {};
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c);
  ++p_;
  const bool special_url = special();
  const auto end = run_end([special_url](char b) {
    return b == ':' || b == '/' || b == '?' || b == '#' || b == '[' || b == ']' ||
           (special_url && b == '\\');
  });
  buffer_ += run(end);
  p_ = end - 1;
  return {};
}

base::Status Parser::port_state(int c, bool* done) {
  if (base::is_ascii_digit(c)) {
    buffer_ += static_cast<char>(c);
    return {};
  }
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || has_override_) {
    if (!buffer_.empty()) {
      uint32_t port = 0;
      for (char d : buffer_) {
        port = port * 10 + static_cast<uint32_t>(d - '0');
        if (port > 0xFFFF) return base::make_error("invalid port number");
      }
      const auto value = static_cast<uint16_t>(port);
      if (Url::default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      buffer_.clear();
      if (has_override_) {
        *done = true;
        return {};
      }
    }
    if (has_override_) return base::make_error("invalid port number");
    state_ = UrlState::kPathStart;
    --p_;
    return {};
  }
  return base::make_error("invalid port number");
}

base::Status Parser::file_host_state(int c, bool* done) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --p_;
    if (!has_override_ && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first segment.
      state_ = UrlState::kPath;
    } else if (buffer_.empty()) {
      url_.host.emplace();
      if (has_override_) {
        *done = true;
        return {};
      }
      state_ = UrlState::kPathStart;
    } else {
      auto host = parse_host(buffer_, !special());
      if (!host) return std::move(host).error();
      if (*host == "localhost") host->clear();
      url_.host = std::move(*host);
      if (has_override_) {
        *done = true;
        return {};
      }
      buffer_.clear();
      state_ = UrlState::kPathStart;
    }
    return {};
  }
  buffer_ += static_cast<char>(c);
  return {};
}

void Parser::path_state(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || (!has_override_ && (c == '?' || c == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path.push_back(buffer_);  // a copy keeps the buffer's capacity
    }
    buffer_.clear();
    if (c == '?') {
      url_.query.emplace();
      state_ = UrlState::kQuery;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = UrlState::kFragment;
    }
    return;
  }
  const bool special_url = special();
  const bool stop_at_query = !has_override_;
  const auto end = run_end([special_url, stop_at_query](char b) {
    return b == '/' || (special_url && b == '\\') || (stop_at_query && (b == '?' || b == '#'));
  });
  append_encoded(buffer_, run(end), detail::kPathSet);
  p_ = end - 1;
}

}  // namespace

base::Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::string storage;
  input = prepare_input(input, /*trim=*/true, storage);
  Url url;
  base::Status status = Parser(input, base, url, std::nullopt).run();
  if (!status) return status.error();
  return url;
}

base::Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto base_url = parse(base);
  if (!base_url) return base::make_error("invalid base URL: " + base_url.message());
  return parse(input, &*base_url);
}

base::Status Url::parse_with_override(std::string_view input, Url& url, UrlState state_override) {
  // Only the states the setters and canonicalizers start in; the others need
  // a base URL or parser state an override cannot supply.
  switch (state_override) {
    case UrlState::kSchemeStart:
    case UrlState::kHost:
    case UrlState::kHostname:
    case UrlState::kPort:
    case UrlState::kPathStart:
    case UrlState::kPath:
    case UrlState::kOpaquePath:
    case UrlState::kQuery:
    case UrlState::kFragment:
      break;
    default:
      return base::make_error("unsupported state override");
  }
  std::string storage;
  input = prepare_input(input, /*trim=*/false, storage);
  return Parser(input, nullptr, url, state_override).run();
}

bool Url::is_special() const {
  return is_special_scheme(scheme);
}

std::optional<uint16_t> Url::default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace vq::url
