/*
 * Parses JSON into a DOM through a SAX handler that passes events on to nlohmann's builder and
 * watches them on the way. TrackingSax keeps one Frame per open container; its keys reveal
 * repeats, and the frames together give the pointer of the current place. Too deep nesting or a
 * syntax error makes a callback return false, which stops the parser, and parse_json_document
 * turns the stored text into an error. The remaining functions word messages about values and
 * fields and build pointers.
 */
#include "updater/json_text.h"

#include <fmt/format.h>

#include <vector>

namespace vq::updater {
namespace {

using json = nlohmann::json;

// Builds the document with nlohmann's own DOM builder while keeping track of
// where it is, so that repeated keys and excessive nesting can be reported.
class TrackingSax {
 public:
  explicit TrackingSax(JsonDocument& doc) : doc_(doc), dom_(doc.value, false) {}

  bool null() { return scalar(dom_.null()); }
  bool boolean(bool v) { return scalar(dom_.boolean(v)); }
  bool number_integer(json::number_integer_t v) { return scalar(dom_.number_integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(dom_.number_unsigned(v)); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return scalar(dom_.number_float(v, s));
  }
  bool string(json::string_t& v) { return scalar(dom_.string(v)); }
  bool binary(json::binary_t& v) { return scalar(dom_.binary(v)); }

  // open comes first, so that a container past the limit never reaches the builder.
  bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
  bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }
  bool end_object() { return close(dom_.end_object()); }
  bool end_array() { return close(dom_.end_array()); }

  bool key(json::string_t& k) {
    Frame& top = frames_.back();
    // A repeated key is recorded but not refused; the builder then overwrites the earlier value.
    if (!top.keys.insert(k).second) {
      doc_.duplicate_keys.insert(json_pointer_append(pointer(), k));
    }
    top.key = k;
    return dom_.key(k);
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // State of one open container: objects use keys and key, arrays use index, the position of the
  // element being read.
  struct Frame {
    bool object;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };

  bool open(bool object) {
    // With 128 containers open, the 129th is refused.
    if (frames_.size() >= kMaxJsonDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    frames_.push_back(Frame{object, {}, {}, 0});
    return true;
  }

  bool close(bool ok) {
    // The frame goes first, so that value_done counts the finished container in its parent.
    frames_.pop_back();
    value_done();
    return ok;
  }

  bool scalar(bool ok) {
    value_done();
    return ok;
  }

  void value_done() {
    // Object members need no counting, as key names the place.
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }

  // Pointer of the innermost open container.
  std::string pointer() const {
    std::string out;
    // The last frame is left out because its own key or index points inside it. In
    // {"a":[0,{"b":1,"b":2}]} the frames give "/a/1" at the second b, and key() records "/a/1/b".
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      out = json_pointer_append(out, f.object ? f.key : std::to_string(f.index));
    }
    return out;
  }

  JsonDocument& doc_;
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace

base::Result<JsonDocument> parse_json_document(std::string_view text) {
  JsonDocument doc;
  TrackingSax sax(doc);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    // A stop without a recorded text still needs a message.
    return base::make_error(sax.error().empty() ? "invalid JSON" : sax.error());
  }
  return doc;
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    // The parser stores -5 as signed and 5 as unsigned; both read as an integer here.
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string:
      // replace substitutes invalid UTF-8, for which dump would otherwise throw.
      return fmt::format("string {}", value.dump(-1, ' ', false, json::error_handler_t::replace));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      return "discarded value";
  }
  return "value";
}

base::Error json_invalid_type(const json& value, std::string_view expected) {
  return base::make_error(
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

base::Error json_duplicate_field(std::string_view name) {
  return base::make_error(fmt::format("duplicate field `{}`", name));
}

base::Error json_missing_field(std::string_view name) {
  return base::make_error(fmt::format("missing field `{}`", name));
}

std::string json_pointer_append(std::string_view pointer, std::string_view token) {
  std::string out(pointer);
  out += '/';
  // One pass over the input keeps the added ~ from being escaped again: "a~/b" is appended as
  // "/a~0~1b".
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vq::updater
