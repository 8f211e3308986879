#pragma once
// The application's identifier: names its instance socket, its data folders
// and its desktop registration. Header-only, so the launcher reads it without
// the engine.

namespace vq::config {

inline constexpr const char kIdentifier[] = "app.velquin.desktop";

}  // namespace vq::config
