#include "json/text.h"

#include <utility>
#include <vector>

namespace vq::json {
namespace {

using Json = nlohmann::json;

// nlohmann prefixes its messages with an id such as
// "[json.exception.parse_error.101] "; readers only need the text.
std::string reader_message(std::string_view text) {
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Builds the value from the parser's events, as nlohmann's own builder does,
// while knowing where it is: deep enough to stop, or at a key its object
// already has.
class Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    Frame& top = frames_.back();
    auto [it, inserted] = top.container->get_ref<Json::object_t&>().try_emplace(std::move(k));
    if (!inserted) doc_.duplicate_keys.insert(pointer_append(pointer(), it->first));
    top.key = &it->first;
    slot_ = &it->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& ex) {
    error_ = reader_message(ex.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* container;
    const std::string* key = nullptr;  // in an object: the key being read
  };

  // Where the next value goes: the root, the end of the open array, or the
  // slot of the key just read (a repeated key's value is replaced).
  Json& place() {
    if (frames_.empty()) return doc_.value;
    Json& top = *frames_.back().container;
    if (top.is_array()) return top.get_ref<Json::array_t&>().emplace_back();
    return *slot_;
  }

  template <class V>
  bool put(V&& v) {
    place() = std::forward<V>(v);
    return true;
  }

  bool open(Json::value_t type) {
    if (frames_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    // The container's address stays valid while it is open: nothing is
    // added to its parent meanwhile, and object members never move.
    Json& created = place();
    created = Json(type);
    frames_.push_back(Frame{&created});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  // The pointer of the innermost open container.
  std::string pointer() const {
    std::string out;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      out = f.container->is_array() ? pointer_append(out, std::to_string(f.container->size() - 1))
                                    : pointer_append(out, *f.key);
    }
    return out;
  }

  Document& doc_;
  std::vector<Frame> frames_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

base::Result<Document> parse_document(std::string_view text) {
  Document doc;
  Builder builder(doc);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    return base::make_error(reader_message(e.what()));
  }
  if (!ok) return base::make_error(builder.error());
  return doc;
}

base::Result<nlohmann::json> parse(std::string_view text) {
  auto doc = VQ_TRY(parse_document(text));
  return std::move(doc.value);
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pointer_append(std::string_view pointer, std::string_view token) {
  std::string out(pointer);
  out += '/';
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

}  // namespace vq::json
