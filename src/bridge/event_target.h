#pragma once
// Event targets (JSON tagged by `kind`) and which page listeners an emit
// reaches.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::bridge {

struct EventTarget {
  enum class Kind { kAny, kAnyLabel, kApp, kWindow, kWebview, kWebviewWindow };
  Kind kind = Kind::kAny;
  std::string label;  // AnyLabel, Window, Webview, WebviewWindow

  static EventTarget any() { return {}; }
  static EventTarget app() { return {Kind::kApp, {}}; }
  static EventTarget any_label(std::string l) { return {Kind::kAnyLabel, std::move(l)}; }
  static EventTarget window(std::string l) { return {Kind::kWindow, std::move(l)}; }
  static EventTarget webview(std::string l) { return {Kind::kWebview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {Kind::kWebviewWindow, std::move(l)}; }

  bool has_label() const { return kind != Kind::kAny && kind != Kind::kApp; }
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// {"kind":"Any"}, {"kind":"Window","label":"main"}, ...; errors carry the
// reader's message.
base::Result<EventTarget> parse_event_target(const nlohmann::json& value);
nlohmann::json event_target_json(const EventTarget& target);

// Which listener targets an emit reaches. A listener with target Any always
// hears it.
class EmitFilter {
 public:
  // A plain emit (and emit_to Any): every listener.
  static EmitFilter all();
  // emit_to: AnyLabel L reaches AnyLabel, Window, Webview and WebviewWindow
  // listeners labelled L; Window, Webview and WebviewWindow L reach AnyLabel
  // L and their own kind labelled L; App reaches App.
  static EmitFilter to(EventTarget target);
  // The window's own events reach Window and WebviewWindow listeners with
  // its label (not AnyLabel).
  static EmitFilter window_event(std::string window_label);

  bool accepts(const EventTarget& listener) const;

 private:
  enum class Mode { kAll, kTo, kWindowEvent };
  EmitFilter(Mode mode, EventTarget target) : mode_(mode), target_(std::move(target)) {}
  Mode mode_;
  EventTarget target_;
};

}  // namespace vq::bridge
