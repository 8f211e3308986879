/*
 * Turns a parsed JSON value into a C++ value through one struct template, chosen by the requested
 * type. `read<T>` is the entry, and the container readers call `Read` again for their elements, so
 * nested types resolve at compile time. Scalar readers check the JSON kind before calling `get`,
 * which keeps nlohmann's type exceptions from arising.
 */
#pragma once
// Typed values out of JSON, failing with the reader's messages of
// json/describe.h: "invalid type: string \"x\", expected u32",
// "invalid value: integer `300`, expected u8". Never throws.
//
// Supported: bool, every integer type, float, double, std::string,
// nlohmann::json (any value), std::optional<T> (null is empty),
// std::vector<T>, std::map<std::string, T>. Other types specialise
// json::Read<T> with `static base::Result<T> read(const nlohmann::json&)`.

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "json/describe.h"

namespace vq::json {

// Left undefined, so an unsupported type fails to compile. The second parameter exists for the
// `enable_if` conditions below.
template <class T, class = void>
struct Read;

template <>
struct Read<bool> {
  static base::Result<bool> read(const nlohmann::json& j) {
    if (!j.is_boolean()) return invalid_type(j, "a boolean");
    return j.get<bool>();
  }
};

template <class T>
constexpr const char* integer_type_name() {
  constexpr bool s = std::is_signed_v<T>;
  // Chosen by width rather than by type, so `long` and `long long` share a name wherever both have
  // 8 bytes.
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class T>
struct Read<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static base::Result<T> read(const nlohmann::json& j) {
    constexpr const char* name = integer_type_name<T>();
    // Must come before the signed test: `is_number_integer` is true for unsigned values too, and
    // one above the int64 maximum would turn negative in `get<int64_t>`.
    if (j.is_number_unsigned()) {
      auto v = j.get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        return invalid_value(j, name);
      }
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      auto v = j.get<int64_t>();
      // The upper bound is compared unsigned because a `uint64_t` maximum does not fit int64; `v >
      // 0` keeps negatives out of that cast. For u8, -1 is below the minimum 0 and is refused
      // here.
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 &&
           static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
        return invalid_value(j, name);
      }
      return static_cast<T>(v);
    }
    // Floating-point numbers end here too, even integral ones: 2.0 is an invalid type for an
    // integer.
    return invalid_type(j, name);
  }
};

template <class T>
struct Read<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static base::Result<T> read(const nlohmann::json& j) {
    // Integers are accepted as well, so 5 reads as 5.0.
    if (!j.is_number()) return invalid_type(j, sizeof(T) == 4 ? "f32" : "f64");
    return j.get<T>();
  }
};

template <>
struct Read<std::string> {
  static base::Result<std::string> read(const nlohmann::json& j) {
    if (!j.is_string()) return invalid_type(j, "a string");
    return j.get<std::string>();
  }
};

template <>
struct Read<nlohmann::json> {
  static base::Result<nlohmann::json> read(const nlohmann::json& j) { return j; }
};

template <class T>
struct Read<std::optional<T>> {
  static base::Result<std::optional<T>> read(const nlohmann::json& j) {
    // Tested before T's own reader, so an optional `nlohmann::json` reads null as empty, not as a
    // JSON null.
    if (j.is_null()) return std::optional<T>();
    auto v = VQ_TRY(Read<T>::read(j));
    return std::optional<T>(std::move(v));
  }
};

template <class T>
struct Read<std::vector<T>> {
  static base::Result<std::vector<T>> read(const nlohmann::json& j) {
    if (!j.is_array()) return invalid_type(j, "a sequence");
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& item : j) {
      auto v = VQ_TRY(Read<T>::read(item));
      out.push_back(std::move(v));
    }
    return out;
  }
};

template <class T>
struct Read<std::map<std::string, T>> {
  static base::Result<std::map<std::string, T>> read(const nlohmann::json& j) {
    if (!j.is_object()) return invalid_type(j, "a map");
    std::map<std::string, T> out;
    for (const auto& [key, item] : j.items()) {
      auto v = VQ_TRY(Read<T>::read(item));
      // Keys are already unique in a parsed object, so `emplace` drops nothing.
      out.emplace(key, std::move(v));
    }
    return out;
  }
};

template <class T>
base::Result<T> read(const nlohmann::json& j) {
  return Read<T>::read(j);
}

}  // namespace vq::json
