// The basic URL parser: one pass over the input through the states of the
// URL Standard. The input is walked byte by byte; every delimiter is ASCII and
// every encode set encodes all non-ASCII bytes, so multi-byte code points need
// no decoding here.
//
// Each state below carries its anchor in the standard and the standard's step
// numbers. Validation errors are not reported (the standard makes them
// non-fatal), so the steps that only report one are left out. NOTE comments
// mark where the code departs from the letter of a step and why the result is
// the same.

#include "url/url.h"

#include <cstddef>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/encode_sets.h"

namespace vq::url {
namespace {

using detail::append_encoded;

constexpr int kEof = -1;

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && base::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && base::is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // - its length is greater than or equal to 2;
  // - its first two code points are a Windows drive letter;
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // - its length is 2, or its third code point is /, \, ? or #.
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  return s == "." || base::ascii_iequals(s, "%2e");
}

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || base::ascii_iequals(s, ".%2e") || base::ascii_iequals(s, "%2e.") ||
         base::ascii_iequals(s, "%2e%2e");
}

// https://infra.spec.whatwg.org/#c0-control, or U+0020 SPACE.
bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
// https://infra.spec.whatwg.org/#ascii-tab-or-newline
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(Url& url) {
  // 1. Assert: url does not have an opaque path.
  // 2. Let path be url's path.
  // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized
  //    Windows drive letter, then return.
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  // 4. Remove path's last item, if any.
  if (!url.path.empty()) url.path.pop_back();
}

// https://url.spec.whatwg.org/#concept-basic-url-parser, the steps before the
// state machine:
// 1. Without a given URL: trim leading and trailing C0 controls and spaces.
// 2.-3. Remove all ASCII tabs and newlines.
// Trims leading and trailing C0 controls and spaces (for a fresh parse),
// drops tabs and newlines, and repairs malformed UTF-8. Copies only when the
// input needs a change.
// NOTE: the standard's input is already a string of scalar values; bytes from
// outside may not be UTF-8, so malformed sequences become U+FFFD first, as a
// browser's decoding of the string would make them.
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

// https://url.spec.whatwg.org/#concept-basic-url-parser
// The pointer `p_` and the buffer count bytes of UTF-8, not code points.
// NOTE: every byte the states compare against is ASCII, and a UTF-8 sequence
// never contains an ASCII byte, so stepping over a code point byte by byte
// takes the same transitions; where the standard moves the pointer back by
// the buffer's code point length, the byte length gives the same position.
// NOTE: states that only collect code points (authority, host, path, opaque
// path, query, fragment) take the whole run up to their next delimiter in one
// step and leave the pointer on its last byte, which is where stepping one
// code point at a time would leave it.
class Parser {
 public:
  Parser(std::string_view input, const Url* base, Url& url, std::optional<UrlState> state_override)
      : input_(input),
        base_(base),
        url_(url),
        has_override_(state_override.has_value()),
        override_(state_override.value_or(UrlState::kSchemeStart)),
        // 4. Let state be state override if given, or scheme start state
        //    otherwise.
        state_(state_override.value_or(UrlState::kSchemeStart)) {}

  base::Status run();

 private:
  // c: the code point the pointer points to (kEof past the end).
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
  // https://url.spec.whatwg.org/#is-special, kept in step with url's scheme.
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
  // 8. Let pointer be a pointer for input.
  std::ptrdiff_t p_ = 0;
  // 6. Let buffer be the empty string.
  std::string buffer_;
  bool special_ = false;
  // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// https://url.spec.whatwg.org/#concept-basic-url-parser
// NOTE: 5. (the output encoding) is left out: the encoding is always UTF-8.
base::Status Parser::run() {
  special_ = is_special_scheme(url_.scheme);
  buffer_.reserve(input_.size());
  // 9. Keep running the state machine; after each run, stop when the pointer
  //    points to EOF, otherwise increase the pointer by 1.
  for (p_ = 0;; ++p_) {
    const int c = at(p_);
    bool done = false;
    switch (state_) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case UrlState::kSchemeStart:
        // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set
        //    state to scheme state.
        if (base::is_ascii_alpha(c)) {
          buffer_ += base::to_ascii_lower(static_cast<char>(c));
          state_ = UrlState::kScheme;
        } else if (!has_override_) {
          // 2. Otherwise, if state override is not given, set state to no scheme
          //    state and decrease pointer by 1.
          state_ = UrlState::kNoScheme;
          --p_;
        } else {
          // 3. Otherwise, return failure.
          return base::make_error("invalid scheme");
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case UrlState::kScheme: {
        base::Status s = scheme_state(c, &done);
        if (!s || done) return s;
        break;
      }

      // https://url.spec.whatwg.org/#no-scheme-state
      case UrlState::kNoScheme:
        // 1. If base is null, or base has an opaque path and c is not #, return
        //    failure.
        if (base_ == nullptr) return base::make_error("relative URL without a base");
        if (base_->has_opaque_path && c != '#') {
          return base::make_error("relative URL against a URL with an opaque path");
        }
        // 2. Otherwise, if base has an opaque path and c is #, take base's
        //    scheme, path and query, set the fragment to the empty string and
        //    state to fragment state.
        if (base_->has_opaque_path) {
          set_scheme(base_->scheme);
          url_.has_opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment.emplace();
          state_ = UrlState::kFragment;
        } else if (base_->scheme != "file") {
          // 3. Otherwise, if base's scheme is not "file", set state to relative
          //    state and decrease pointer by 1.
          state_ = UrlState::kRelative;
          --p_;
        } else {
          // 4. Otherwise, set state to file state and decrease pointer by 1.
          state_ = UrlState::kFile;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case UrlState::kSpecialRelativeOrAuthority:
        // 1. If c is / and remaining starts with /, set state to special
        //    authority ignore slashes state and increase pointer by 1.
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = UrlState::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          // 2. Otherwise, set state to relative state and decrease pointer by 1.
          state_ = UrlState::kRelative;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case UrlState::kPathOrAuthority:
        // 1. If c is /, then set state to authority state.
        if (c == '/') {
          state_ = UrlState::kAuthority;
        } else {
          // 2. Otherwise, set state to path state, and decrease pointer by 1.
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case UrlState::kRelative:
        // 1. Assert: base's scheme is not "file".
        // 2. Set url's scheme to base's scheme.
        set_scheme(base_->scheme);
        // 3. If c is /, then set state to relative slash state.
        // 4. Otherwise, if url is special and c is \, set state to relative
        //    slash state.
        if (c == '/' || (special() && c == '\\')) {
          state_ = UrlState::kRelativeSlash;
        } else {
          // 5. Otherwise:
          // 5.1. Take base's username, password, host, port, path (a clone) and
          //      query.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          // 5.2. If c is ?, set url's query to the empty string and state to
          //      query state.
          if (c == '?') {
            url_.query.emplace();
            state_ = UrlState::kQuery;
          } else if (c == '#') {
            // 5.3. Otherwise, if c is #, set url's fragment to the empty string
            //      and state to fragment state.
            url_.fragment.emplace();
            state_ = UrlState::kFragment;
          } else if (c != kEof) {
            // 5.4. Otherwise, if c is not EOF: set url's query to null, shorten
            //      url's path, set state to path state and decrease pointer by 1.
            url_.query.reset();
            shorten_path(url_);
            state_ = UrlState::kPath;
            --p_;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case UrlState::kRelativeSlash:
        // 1. If url is special and c is / or \, set state to special authority
        //    ignore slashes state.
        if (special() && (c == '/' || c == '\\')) {
          state_ = UrlState::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          // 2. Otherwise, if c is /, then set state to authority state.
          state_ = UrlState::kAuthority;
        } else {
          // 3. Otherwise, take base's username, password, host and port, set
          //    state to path state, and then, decrease pointer by 1.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case UrlState::kSpecialAuthoritySlashes:
        // 1. If c is / and remaining starts with /, set state to special
        //    authority ignore slashes state and increase pointer by 1.
        // 2. Otherwise, set state to special authority ignore slashes state and
        //    decrease pointer by 1.
        state_ = UrlState::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
        } else {
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case UrlState::kSpecialAuthorityIgnoreSlashes:
        // 1. If c is neither / nor \, set state to authority state and decrease
        //    pointer by 1.
        // 2. Otherwise, (a validation error only) go on to the next code point.
        if (c != '/' && c != '\\') {
          state_ = UrlState::kAuthority;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case UrlState::kAuthority:
        VQ_TRY(authority_state(c));
        break;

      // https://url.spec.whatwg.org/#host-state
      // https://url.spec.whatwg.org/#hostname-state
      case UrlState::kHost:
      case UrlState::kHostname: {
        base::Status s = host_state(c, &done);
        if (!s || done) return s;
        break;
      }

      // https://url.spec.whatwg.org/#port-state
      case UrlState::kPort: {
        base::Status s = port_state(c, &done);
        if (!s || done) return s;
        break;
      }

      // https://url.spec.whatwg.org/#file-state
      case UrlState::kFile:
        // 1. Set url's scheme to "file".
        set_scheme("file");
        // 2. Set url's host to the empty string.
        url_.host.emplace();
        // 3. If c is / or \, set state to file slash state.
        if (c == '/' || c == '\\') {
          state_ = UrlState::kFileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          // 4. Otherwise, if base is non-null and base's scheme is "file":
          // 4.1. Take base's host, path (a clone) and query.
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          // 4.2. If c is ?, set url's query to the empty string and state to
          //      query state.
          if (c == '?') {
            url_.query.emplace();
            state_ = UrlState::kQuery;
          } else if (c == '#') {
            // 4.3. Otherwise, if c is #, set url's fragment to the empty string
            //      and state to fragment state.
            url_.fragment.emplace();
            state_ = UrlState::kFragment;
          } else if (c != kEof) {
            // 4.4. Otherwise, if c is not EOF:
            // 4.4.1. Set url's query to null.
            url_.query.reset();
            // 4.4.2. If the rest of the input does not start with a Windows
            //        drive letter, shorten url's path.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url_);
            } else {
              // 4.4.3. Otherwise, set url's path to an empty list.
              url_.path.clear();
            }
            // 4.4.4. Set state to path state and decrease pointer by 1.
            state_ = UrlState::kPath;
            --p_;
          }
        } else {
          // 5. Otherwise, set state to path state, and decrease pointer by 1.
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case UrlState::kFileSlash:
        // 1. If c is / or \, set state to file host state.
        if (c == '/' || c == '\\') {
          state_ = UrlState::kFileHost;
        } else {
          // 2. Otherwise:
          // 2.1. If base is non-null and base's scheme is "file":
          if (base_ != nullptr && base_->scheme == "file") {
            // 2.1.1. Set url's host to base's host.
            url_.host = base_->host;
            // 2.1.2. If the rest of the input does not start with a Windows
            //        drive letter and base's path[0] is a normalized Windows
            //        drive letter, append base's path[0] to url's path.
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          // 2.2. Set state to path state, and decrease pointer by 1.
          state_ = UrlState::kPath;
          --p_;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case UrlState::kFileHost: {
        base::Status s = file_host_state(c, &done);
        if (!s || done) return s;
        break;
      }

      // https://url.spec.whatwg.org/#path-start-state
      case UrlState::kPathStart:
        if (url_.path.capacity() == 0) url_.path.reserve(4);
        // 1. If url is special: set state to path state, and if c is neither /
        //    nor \, decrease pointer by 1.
        if (special()) {
          state_ = UrlState::kPath;
          if (c != '/' && c != '\\') --p_;
        } else if (!has_override_ && c == '?') {
          // 2. Otherwise, if state override is not given and c is ?, set url's
          //    query to the empty string and state to query state.
          url_.query.emplace();
          state_ = UrlState::kQuery;
        } else if (!has_override_ && c == '#') {
          // 3. Otherwise, if state override is not given and c is #, set url's
          //    fragment to the empty string and state to fragment state.
          url_.fragment.emplace();
          state_ = UrlState::kFragment;
        } else if (c != kEof) {
          // 4. Otherwise, if c is not EOF: set state to path state, and if c is
          //    not /, decrease pointer by 1.
          state_ = UrlState::kPath;
          if (c != '/') --p_;
        } else if (has_override_ && !url_.host) {
          // 5. Otherwise, if state override is given and url's host is null,
          //    append the empty string to url's path.
          url_.path.emplace_back();
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case UrlState::kPath:
        path_state(c);
        break;

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state (the
      // opaque path state)
      case UrlState::kOpaquePath:
        // A state override may start here on a record without a path yet.
        if (!url_.has_opaque_path || url_.path.empty()) {
          url_.has_opaque_path = true;
          url_.path.assign(1, std::string());
        }
        // 1. If c is ?, set url's query to the empty string and state to query
        //    state.
        // 2. Otherwise, if c is #, set url's fragment to the empty string and
        //    state to fragment state.
        if (c == '?' || c == '#') {
          // Spaces ending an opaque path before a query or fragment are
          // dropped: once the query or fragment went, they would trail the
          // URL and a reparse would trim them. The conformance data expects
          // this ("non-special:opaque  ?hi" is "non-special:opaque?hi").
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
          // 3. Otherwise, if c is not EOF, UTF-8 percent-encode c using the C0
          //    control percent-encode set and append the result to url's path.
          const auto end = run_end([](char b) { return b == '?' || b == '#'; });
          append_encoded(url_.path[0], run(end), detail::kC0ControlSet);
          p_ = end - 1;
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      case UrlState::kQuery:
        // 1. (Switching a legacy encoding to UTF-8) has nothing to do: the
        //    encoding is always UTF-8, so each byte is encoded as it comes.
        // NOTE: the standard collects the query in buffer and, at # or EOF,
        // percent-encodes it after encoding into url's query (2.1-2.3). With
        // UTF-8 that encoding goes byte by byte, so encoding each run as it is
        // read gives the same query.
        // 2. If state override is not given and c is #, or c is EOF: (2.1-2.3
        //    done already) 2.4. if c is #, set url's fragment to the empty
        //    string and state to fragment state.
        if (!has_override_ && c == '#') {
          url_.fragment.emplace();
          state_ = UrlState::kFragment;
        } else if (c != kEof) {
          // 3. Otherwise, if c is not EOF, append c to buffer; here it is
          //    encoded at once with the special-query percent-encode set if
          //    url is special, the query percent-encode set otherwise (2.1).
          if (!url_.query) url_.query.emplace();
          const bool stop_at_hash = !has_override_;
          const auto end = run_end([stop_at_hash](char b) { return stop_at_hash && b == '#'; });
          append_encoded(*url_.query, run(end),
                         special() ? detail::kSpecialQuerySet : detail::kQuerySet);
          p_ = end - 1;
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case UrlState::kFragment:
        // 1. If c is not EOF, UTF-8 percent-encode c using the fragment
        //    percent-encode set and append the result to url's fragment.
        // NOTE: nothing ends a fragment but EOF, so the rest of the input is
        // encoded in one step.
        if (c != kEof) {
          if (!url_.fragment) url_.fragment.emplace();
          append_encoded(*url_.fragment, input_.substr(p_), detail::kFragmentSet);
          p_ = size() - 1;
        }
        break;
    }
    if (p_ >= size()) break;
  }
  // 10. Return url.
  return {};
}

// https://url.spec.whatwg.org/#scheme-state
base::Status Parser::scheme_state(int c, bool* done) {
  // 1. If c is an ASCII alphanumeric, +, -, or ., append c, lowercased, to
  //    buffer.
  if (base::is_ascii_alpha(c) || base::is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += base::to_ascii_lower(static_cast<char>(c));
    return {};
  }
  // 2. Otherwise, if c is ':':
  if (c == ':') {
    // 2.1. If state override is given: return (a scheme change that would
    //      alter the URL's shape is silently refused) when
    //      - url's scheme is special and buffer is not, or the other way round;
    //      - url includes credentials or has a non-null port, and buffer is
    //        "file";
    //      - url's scheme is "file" and its host is an empty host.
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
    // 2.2. Set url's scheme to buffer.
    // 2.4. Set buffer to the empty string.
    // NOTE: the buffer is moved into the scheme, so it is cleared before the
    // override's return (2.3) rather than after; nothing reads it there.
    set_scheme(std::move(buffer_));
    buffer_.clear();
    // 2.3. If state override is given: if url's port is url's scheme's default
    //      port, set url's port to null; then return.
    if (has_override_) {
      if (url_.port && url_.port == default_port_for_scheme(url_.scheme)) url_.port.reset();
      *done = true;
      return {};
    }
    // 2.5. If url's scheme is "file", set state to file state.
    if (url_.scheme == "file") {
      state_ = UrlState::kFile;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      // 2.6. Otherwise, if url is special, base is non-null, and base's scheme
      //      is url's scheme, set state to special relative or authority state.
      state_ = UrlState::kSpecialRelativeOrAuthority;
    } else if (special()) {
      // 2.7. Otherwise, if url is special, set state to special authority
      //      slashes state.
      state_ = UrlState::kSpecialAuthoritySlashes;
    } else if (at(p_ + 1) == '/') {
      // 2.8. Otherwise, if remaining starts with /, set state to path or
      //      authority state and increase pointer by 1.
      state_ = UrlState::kPathOrAuthority;
      ++p_;
    } else {
      // 2.9. Otherwise, set url's path to the empty string and set state to
      //      opaque path state.
      url_.has_opaque_path = true;
      url_.path.assign(1, std::string());
      state_ = UrlState::kOpaquePath;
    }
    return {};
  }
  // 3. Otherwise, if state override is not given, set buffer to the empty
  //    string, state to no scheme state, and start over (from the first code
  //    point in input).
  if (!has_override_) {
    buffer_.clear();
    state_ = UrlState::kNoScheme;
    p_ = -1;
    return {};
  }
  // 4. Otherwise, return failure.
  return base::make_error("invalid scheme");
}

// https://url.spec.whatwg.org/#authority-state
base::Status Parser::authority_state(int c) {
  // 1. If c is @:
  if (c == '@') {
    // 1.2. If atSignSeen is true, then prepend "%40" to buffer.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    // 1.3. Set atSignSeen to true.
    at_sign_seen_ = true;
    // 1.4. For each code point in buffer: the first ':' (while
    //      passwordTokenSeen is false) sets passwordTokenSeen; every other code
    //      point is UTF-8 percent-encoded with the userinfo percent-encode set
    //      and appended to url's password if passwordTokenSeen is true, to
    //      url's username otherwise.
    for (char b : buffer_) {
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username,
                     static_cast<unsigned char>(b), detail::kUserinfoSet);
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    return {};
  }
  // 2. Otherwise, if c is EOF, /, ?, or #, or url is special and c is \:
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    // 2.1. If atSignSeen is true and buffer is the empty string, return
    //      failure.
    if (at_sign_seen_ && buffer_.empty()) return base::make_error("empty host");
    // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to
    //      the empty string, and set state to host state.
    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = UrlState::kHost;
    return {};
  }
  // 3. Otherwise, append c to buffer (with the rest of its run).
  const bool special_url = special();
  const auto end = run_end([special_url](char b) {
    return b == '@' || b == '/' || b == '?' || b == '#' || (special_url && b == '\\');
  });
  buffer_ += run(end);
  p_ = end - 1;
  return {};
}

// https://url.spec.whatwg.org/#host-state
base::Status Parser::host_state(int c, bool* done) {
  // 1. If state override is given and url's scheme is "file", then decrease
  //    pointer by 1 and set state to file host state.
  if (has_override_ && url_.scheme == "file") {
    --p_;
    state_ = UrlState::kFileHost;
    return {};
  }
  // 2. Otherwise, if c is ':' and insideBrackets is false:
  if (c == ':' && !inside_brackets_) {
    // 2.1. If buffer is the empty string, return failure.
    if (buffer_.empty()) return base::make_error("empty host");
    // 2.2. If state override is given and state override is hostname state,
    //      then return failure.
    if (has_override_ && override_ == UrlState::kHostname) {
      return base::make_error("port not allowed in hostname");
    }
    // 2.3. Let host be the result of host parsing buffer with url is not
    //      special.
    // 2.4. If host is failure, then return failure.
    auto host = VQ_TRY(parse_host(buffer_, !special()));
    // 2.5. Set url's host to host, buffer to the empty string, and state to
    //      port state.
    url_.host = std::move(host);
    buffer_.clear();
    state_ = UrlState::kPort;
    return {};
  }
  // 3. Otherwise, if c is EOF, /, ?, or #, or url is special and c is \, then
  //    decrease pointer by 1, and then:
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    --p_;
    // 3.1. If url is special and buffer is the empty string, return failure.
    if (special() && buffer_.empty()) return base::make_error("empty host");
    // 3.2. Otherwise, if state override is given, buffer is the empty string,
    //      and either url includes credentials or url's port is non-null,
    //      return failure.
    if (has_override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return base::make_error("empty host");
    }
    // 3.3. Let host be the result of host parsing buffer with url is not
    //      special.
    // 3.4. If host is failure, then return failure.
    auto host = VQ_TRY(parse_host(buffer_, !special()));
    // 3.5. Set url's host to host, buffer to the empty string, and state to
    //      path start state.
    url_.host = std::move(host);
    buffer_.clear();
    state_ = UrlState::kPathStart;
    // 3.6. If state override is given, then return.
    if (has_override_) *done = true;
    return {};
  }
  // 4. Otherwise: [ sets insideBrackets, ] clears it; append c to buffer.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c);
  ++p_;
  // The rest of the run holds no delimiter and no bracket, so it is appended
  // as it is.
  const bool special_url = special();
  const auto end = run_end([special_url](char b) {
    return b == ':' || b == '/' || b == '?' || b == '#' || b == '[' || b == ']' ||
           (special_url && b == '\\');
  });
  buffer_ += run(end);
  p_ = end - 1;
  return {};
}

// https://url.spec.whatwg.org/#port-state
base::Status Parser::port_state(int c, bool* done) {
  // 1. If c is an ASCII digit, append c to buffer.
  if (base::is_ascii_digit(c)) {
    buffer_ += static_cast<char>(c);
    return {};
  }
  // 2. Otherwise, if c is EOF, /, ?, or #, or url is special and c is \, or
  //    state override is given:
  if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || has_override_) {
    // 2.1. If buffer is not the empty string:
    if (!buffer_.empty()) {
      // 2.1.1. Let port be the decimal value of buffer.
      // 2.1.2. If port is greater than 2^16 - 1, return failure.
      // NOTE: the value is checked digit by digit, so a long run of digits
      // fails as soon as it passes 65535 instead of overflowing.
      uint32_t port = 0;
      for (char d : buffer_) {
        port = port * 10 + static_cast<uint32_t>(d - '0');
        if (port > 0xFFFF) return base::make_error("invalid port number");
      }
      // 2.1.3. Set url's port to null, if port is url's scheme's default
      //        port; otherwise to port.
      const auto value = static_cast<uint16_t>(port);
      if (default_port_for_scheme(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      // 2.1.4. Set buffer to the empty string.
      buffer_.clear();
      // 2.1.5. If state override is given, then return.
      if (has_override_) {
        *done = true;
        return {};
      }
    }
    // 2.2. If state override is given, then return failure.
    if (has_override_) return base::make_error("invalid port number");
    // 2.3. Set state to path start state and decrease pointer by 1.
    state_ = UrlState::kPathStart;
    --p_;
    return {};
  }
  // 3. Otherwise, return failure.
  return base::make_error("invalid port number");
}

// https://url.spec.whatwg.org/#file-host-state
base::Status Parser::file_host_state(int c, bool* done) {
  // 1. If c is EOF, /, \, ?, or #, then decrease pointer by 1 and then:
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --p_;
    // 1.1. If state override is not given and buffer is a Windows drive
    //      letter, set state to path state.
    if (!has_override_ && is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the first segment.
      state_ = UrlState::kPath;
    } else if (buffer_.empty()) {
      // 1.2. Otherwise, if buffer is the empty string:
      // 1.2.1. Set url's host to the empty string.
      url_.host.emplace();
      // 1.2.2. If state override is given, then return.
      if (has_override_) {
        *done = true;
        return {};
      }
      // 1.2.3. Set state to path start state.
      state_ = UrlState::kPathStart;
    } else {
      // 1.3. Otherwise:
      // 1.3.1. Let host be the result of host parsing buffer with url is not
      //        special.
      // 1.3.2. If host is failure, then return failure.
      auto host = VQ_TRY(parse_host(buffer_, !special()));
      // 1.3.3. If host is "localhost", then set host to the empty string.
      if (host == "localhost") host.clear();
      // 1.3.4. Set url's host to host.
      url_.host = std::move(host);
      // 1.3.5. If state override is given, then return.
      if (has_override_) {
        *done = true;
        return {};
      }
      // 1.3.6. Set buffer to the empty string and state to path start state.
      buffer_.clear();
      state_ = UrlState::kPathStart;
    }
    return {};
  }
  // 2. Otherwise, append c to buffer.
  buffer_ += static_cast<char>(c);
  return {};
}

// https://url.spec.whatwg.org/#path-state
void Parser::path_state(int c) {
  // 1. If c is EOF or /, or url is special and c is \, or state override is
  //    not given and c is ? or #:
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || (!has_override_ && (c == '?' || c == '#'))) {
    // 1.2. If buffer is a double-dot URL path segment: shorten url's path, and
    //      unless c is / (or \ in a special URL), append the empty string to
    //      url's path.
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      // 1.3. Otherwise, if buffer is a single-dot URL path segment and c is
      //      not / (or \ in a special URL), append the empty string to url's
      //      path.
      if (!slash) url_.path.emplace_back();
    } else {
      // 1.4. Otherwise, if buffer is not a single-dot URL path segment:
      // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is a
      //        Windows drive letter, then replace the second code point in
      //        buffer with ':'.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      // 1.4.2. Append buffer to url's path.
      url_.path.push_back(buffer_);  // a copy keeps the buffer's capacity
    }
    // 1.5. Set buffer to the empty string.
    buffer_.clear();
    // 1.6. If c is ?, set url's query to the empty string and state to query
    //      state.
    if (c == '?') {
      url_.query.emplace();
      state_ = UrlState::kQuery;
    } else if (c == '#') {
      // 1.7. If c is #, set url's fragment to the empty string and state to
      //      fragment state.
      url_.fragment.emplace();
      state_ = UrlState::kFragment;
    }
    return;
  }
  // 2. Otherwise, UTF-8 percent-encode c using the path percent-encode set and
  //    append the result to buffer (with the rest of its run).
  const bool special_url = special();
  const bool stop_at_query = !has_override_;
  const auto end = run_end([special_url, stop_at_query](char b) {
    return b == '/' || (special_url && b == '\\') || (stop_at_query && (b == '?' || b == '#'));
  });
  append_encoded(buffer_, run(end), detail::kPathSet);
  p_ = end - 1;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-basic-url-parser, without a given URL
// or state override.
base::Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::string storage;
  input = prepare_input(input, /*trim=*/true, storage);
  // 1.1. Set url to a new URL.
  Url url;
  VQ_TRY(Parser(input, base, url, std::nullopt).run());
  return url;
}

// https://url.spec.whatwg.org/#api-url-parser
base::Result<Url> Url::parse(std::string_view input, std::string_view base) {
  // 2. If base is non-null: set parsedBase to the result of running the basic
  //    URL parser on base; if parsedBase is failure, return failure.
  auto base_url = parse(base);
  if (!base_url) return base::make_error("invalid base URL: " + base_url.message());
  // 3. Return the result of running the basic URL parser on url with
  //    parsedBase.
  return parse(input, &*base_url);
}

// https://url.spec.whatwg.org/#concept-basic-url-parser, with a given URL and
// state override: no trimming of C0 controls and spaces.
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

// https://url.spec.whatwg.org/#is-special
bool Url::is_special() const {
  return is_special_scheme(scheme);
}

}  // namespace vq::url
