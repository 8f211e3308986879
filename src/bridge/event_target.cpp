/*
 * Converts event targets to and from JSON and decides which listeners an emit reaches. Both
 * directions of the conversion use one name table, so a kind written out reads back as the same
 * kind. An EmitFilter is fixed by its factory function, and accepts then tests one listener at a
 * time without changing it.
 */
#include "bridge/event_target.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "json/describe.h"

namespace vq::bridge {

namespace {

using Kind = EventTarget::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
    {"Any", Kind::kAny},
    {"AnyLabel", Kind::kAnyLabel},
    {"App", Kind::kApp},
    {"Window", Kind::kWindow},
    {"Webview", Kind::kWebview},
    {"WebviewWindow", Kind::kWebviewWindow},
}};

std::string_view kind_name(Kind kind) {
  for (const auto& [name, k] : kKinds) {
    if (k == kind) return name;
  }
  return "Any";
}

}  // namespace

// The first failing check is returned, in the order object, kind, label. The label is read only
// for kinds that carry one, so {"kind":"App","label":"x"} parses as App with an empty label.
base::Result<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object()) {
    return json::invalid_type(value, "internally tagged enum EventTarget");
  }
  auto kind = value.find("kind");
  if (kind == value.end()) return json::missing_field("kind");
  if (!kind->is_string()) {
    return json::invalid_type(*kind, "variant identifier");
  }
  const auto& name = kind->get_ref<const std::string&>();
  EventTarget target;
  bool known = false;
  for (const auto& [n, k] : kKinds) {
    if (n == name) {
      target.kind = k;
      known = true;
    }
  }
  if (!known) {
    return json::unknown_variant(
        name, "one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  }
  if (target.has_label()) {
    auto label = value.find("label");
    if (label == value.end()) return json::missing_field("label");
    if (!label->is_string()) {
      return json::invalid_type(*label, "a string");
    }
    target.label = label->get<std::string>();
  }
  return target;
}

nlohmann::json event_target_json(const EventTarget& target) {
  nlohmann::json out = {{"kind", kind_name(target.kind)}};
  if (target.has_label()) out["label"] = target.label;
  return out;
}

EmitFilter EmitFilter::all() {
  return EmitFilter(Mode::kAll, {});
}

EmitFilter EmitFilter::to(EventTarget target) {
  // Any turns into mode kAll here, so accepts does not meet a kTo filter whose target is Any.
  if (target.kind == Kind::kAny) return all();
  return EmitFilter(Mode::kTo, std::move(target));
}

EmitFilter EmitFilter::window_event(std::string window_label) {
  return EmitFilter(Mode::kWindowEvent, EventTarget::window(std::move(window_label)));
}

bool EmitFilter::accepts(const EventTarget& listener) const {
  if (mode_ == Mode::kAll || listener.kind == Kind::kAny) return true;
  if (mode_ == Mode::kWindowEvent) {
    return (listener.kind == Kind::kWindow || listener.kind == Kind::kWebviewWindow) &&
           listener.label == target_.label;
  }
  switch (target_.kind) {
    case Kind::kApp:
      return listener.kind == Kind::kApp;
    case Kind::kAnyLabel:
      // App is shut out by kind because an App listener normally has an empty label, which would
      // match an empty target label.
      return listener.kind != Kind::kApp && listener.label == target_.label;
    case Kind::kWindow:
    case Kind::kWebview:
    case Kind::kWebviewWindow:
      // For a target of Window "main", Window and AnyLabel listeners on "main" pass, but a
      // WebviewWindow listener on "main" does not.
      return (listener.kind == Kind::kAnyLabel || listener.kind == target_.kind) &&
             listener.label == target_.label;
    case Kind::kAny:
      return true;
  }
  return false;
}

}  // namespace vq::bridge
