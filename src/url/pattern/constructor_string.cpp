#include "url/pattern/constructor_string.h"

#include <optional>
#include <string>
#include <vector>

#include "url/pattern/canonicalize.h"
#include "url/pattern/component.h"
#include "url/pattern/tokenizer.h"

namespace vq::url::pattern::detail {
namespace {

// The constructor string parser's states
// (https://urlpattern.spec.whatwg.org/#constructor-string-parser).
enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
// NOTE: token indexes into the input are byte offsets (see the tokenizer), so
// the component strings cut from the input are the same text.
class ConstructorStringParser {
 public:
  // https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
  // 1. A new constructor string parser whose input is input and token list is
  //    the result of running tokenize given input and "lenient".
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // https://urlpattern.spec.whatwg.org/#parse-a-constructor-string, steps 2-4.
  base::Result<UrlPatternInit> run() {
    // 2. While parser's token index is less than its token list's size:
    while (token_index_ < tokens_.size()) {
      // 2.1. Set parser's token increment to 1.
      token_increment_ = 1;
      // 2.2. If the token at parser's token index is "end":
      if (tokens_[token_index_].type == TokenType::kEnd) {
        // 2.2.1. If parser's state is "init" (no protocol: a relative
        //        pattern):
        if (state_ == State::kInit) {
          // 2.2.1.1. Run rewind given parser.
          rewind();
          // 2.2.1.2. If it is a hash prefix, change state to "hash", skip 1.
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            // 2.2.1.3. Otherwise if it is a search prefix, change state to
            //          "search", skip 1.
            change_state(State::kSearch, 1);
          } else {
            // 2.2.1.4. Otherwise, change state to "pathname", skip 0.
            change_state(State::kPathname, 0);
          }
          // 2.2.1.5. Increment parser's token index by its token increment.
          // 2.2.1.6. Continue.
          token_index_ += token_increment_;
          continue;
        }
        // 2.2.2. If parser's state is "authority" (no "@" found): rewind and
        //        set state to "hostname", increment the token index, continue.
        if (state_ == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        // 2.2.3. Run change state given parser, "done" and 0.
        change_state(State::kDone, 0);
        // 2.2.4. Break.
        break;
      }
      // 2.3. If it is a group open: increment parser's group depth, increment
      //      the token index, continue.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      // 2.4. If parser's group depth is greater than 0: if it is a group
      //      close, decrement the group depth; otherwise increment the token
      //      index and continue.
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      // 2.5. Switch on parser's state:
      switch (state_) {
        // "init": if it is a protocol suffix, rewind and set state to
        // "protocol".
        case State::kInit:
          if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
          break;
        // "protocol": if it is a protocol suffix:
        case State::kProtocol:
          if (is_protocol_suffix()) {
            // 1. Run compute protocol matches a special scheme flag.
            auto special = compute_protocol_matches_special_scheme();
            if (!special.ok()) return special.error();
            // 2. Let next state be "pathname".
            State next = State::kPathname;
            // 3. Let skip be 1.
            size_t skip = 1;
            // 4. If next is authority slashes: next state is "authority",
            //    skip is 3.
            if (next_is_authority_slashes()) {
              next = State::kAuthority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              // 5. Otherwise if the protocol matches a special scheme flag is
              //    true, next state is "authority".
              next = State::kAuthority;
            }
            // 6. Run change state given parser, next state, and skip.
            change_state(next, skip);
          }
          break;
        // "authority":
        case State::kAuthority:
          // 1. If it is an identity terminator, rewind and set state to
          //    "username".
          if (is_identity_terminator()) {
            rewind_and_set_state(State::kUsername);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            // 2. Otherwise if it is a pathname start, a search prefix or a hash
            //    prefix, rewind and set state to "hostname".
            rewind_and_set_state(State::kHostname);
          }
          break;
        // "username":
        case State::kUsername:
          // 1. If it is a password prefix, change state to "password", skip 1.
          if (is_password_prefix()) {
            change_state(State::kPassword, 1);
          } else if (is_identity_terminator()) {
            // 2. Otherwise if it is an identity terminator, change state to
            //    "hostname", skip 1.
            change_state(State::kHostname, 1);
          }
          break;
        // "password": 1. If it is an identity terminator, change state to
        // "hostname", skip 1.
        case State::kPassword:
          if (is_identity_terminator()) change_state(State::kHostname, 1);
          break;
        // "hostname":
        case State::kHostname:
          // 1. If it is an IPv6 open, increment the hostname IPv6 bracket
          //    depth.
          if (is_ipv6_open()) {
            ++ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            // 2. Otherwise if it is an IPv6 close, decrement it.
            --ipv6_bracket_depth_;
          } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
            // 3. Otherwise if it is a port prefix and the bracket depth is
            //    zero, change state to "port", skip 1.
            change_state(State::kPort, 1);
          } else if (is_pathname_start()) {
            // 4. Otherwise if it is a pathname start, change state to
            //    "pathname", skip 0.
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            // 5. Otherwise if it is a search prefix, change state to "search",
            //    skip 1.
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            // 6. Otherwise if it is a hash prefix, change state to "hash",
            //    skip 1.
            change_state(State::kHash, 1);
          }
          break;
        // "port": a pathname start goes to "pathname" (skip 0), a search
        // prefix to "search" (skip 1), a hash prefix to "hash" (skip 1).
        case State::kPort:
          if (is_pathname_start()) {
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        // "pathname": a search prefix goes to "search", a hash prefix to
        // "hash" (skip 1 each).
        case State::kPathname:
          if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        // "search": a hash prefix goes to "hash" (skip 1).
        case State::kSearch:
          if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        // "hash": do nothing. "done": never reached.
        case State::kHash:
        case State::kDone:
          break;
      }
      // 2.6. Increment parser's token index by parser's token increment.
      token_index_ += token_increment_;
    }
    // 3. If parser's result contains "hostname" and not "port", then set
    //    parser's result["port"] to the empty string (a pattern naming a host
    //    means its default port, not any port).
    if (result_.hostname && !result_.port) result_.port = "";
    // 4. Return parser's result.
    return std::move(result_);
  }

 private:
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  static bool in(State s, std::initializer_list<State> set) {
    for (State x : set) {
      if (x == s) return true;
    }
    return false;
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, size_t skip) {
    // 1. If parser's state is not "init", "authority" or "done", set
    //    parser's result[parser's state] to the result of running make a
    //    component string given parser.
    if (auto* f = field(state_)) *f = make_component_string();
    // 2. If parser's state is not "init" and state is not "done":
    if (state_ != State::kInit && new_state != State::kDone) {
      // 2.1. From "protocol", "authority", "username" or "password" to
      //      "port", "pathname", "search" or "hash", with no hostname yet:
      //      the hostname is the empty string.
      const auto before_host = {State::kProtocol, State::kAuthority, State::kUsername,
                                State::kPassword};
      if (in(state_, before_host) &&
          in(new_state, {State::kPort, State::kPathname, State::kSearch, State::kHash}) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      // 2.2. From any state up to "port" to "search" or "hash", with no
      //      pathname yet: the pathname is "/" if the protocol matches a
      //      special scheme, the empty string otherwise.
      if (in(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword,
                      State::kHostname, State::kPort}) &&
          in(new_state, {State::kSearch, State::kHash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      // 2.3. From any state up to "pathname" to "hash", with no search yet:
      //      the search is the empty string.
      if (in(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword,
                      State::kHostname, State::kPort, State::kPathname}) &&
          new_state == State::kHash && !result_.search) {
        result_.search = "";
      }
    }
    // 3. Set parser's state to state.
    state_ = new_state;
    // 4. Increment parser's token index by skip.
    token_index_ += skip;
    // 5. Set parser's component start to parser's token index.
    component_start_ = token_index_;
    // 6. Set parser's token increment to 0.
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();  // the end token
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  // The token at index has the value c and is a "char", "escaped-char" or
  // "invalid-char" token.
  bool is_non_special_pattern_char(size_t index, char c) const {
    const Token& t = safe_token(index);
    if (t.value.size() != 1 || t.value[0] != c) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ':'); }
  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, '/') &&
           is_non_special_pattern_char(token_index_ + 2, '/');
  }
  // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, '@'); }
  // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, '/'); }
  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    // 1. If the token is a non-special pattern char "?", return true.
    if (is_non_special_pattern_char(token_index_, '?')) return true;
    // 2. If the token's value is not "?", then return false.
    if (tokens_[token_index_].value != "?") return false;
    // 3.-4. If there is no previous token, return true.
    if (token_index_ == 0) return true;
    // 5.-7. Otherwise return false after a "name", "regexp", "close" or
    //       "asterisk" token (the "?" is then a modifier), true otherwise.
    TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }
  // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, '#'); }
  // https://urlpattern.spec.whatwg.org/#is-a-group-open
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::kOpen; }
  // https://urlpattern.spec.whatwg.org/#is-a-group-close
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::kClose; }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, '['); }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, ']'); }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // 1.-2. Let token be the token at parser's token index.
    const Token& token = tokens_[token_index_];
    // 3.-4. Let component start input index be the index of the safe token at
    //       parser's component start.
    size_t start = safe_token(component_start_).index;
    // 5. Let end index be token's index.
    size_t end = token.index;
    // 6. Return the substring of the input from the start index to end index.
    return std::string(input_.substr(start, end - start));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  base::Status compute_protocol_matches_special_scheme() {
    // 1. Let protocol string be the result of running make a component string
    //    given parser.
    std::string protocol = make_component_string();
    // 2. Let protocol component be the result of compiling a component given
    //    protocol string, canonicalize a protocol, and default options.
    auto component = Component::compile(protocol, canonicalize_protocol, default_options());
    if (!component.ok()) return component.error();
    // 3. If protocol component matches a special scheme, set parser's protocol
    //    matches a special scheme flag to true.
    protocol_matches_special_scheme_ = protocol_component_matches_special_scheme(*component);
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
base::Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  // 1. The token list is the result of running tokenize given input and
  //    "lenient".
  auto tokens = tokenize(input, TokenizePolicy::kLenient);
  if (!tokens.ok()) return tokens.error();
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace vq::url::pattern::detail
