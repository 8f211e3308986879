#pragma once
// The external opener, service `opener`: opens URLs and files with the
// desktop's default handler or a named application, and reveals files in
// the file manager.
//
// Commands (each answers null):
//   open_url {url, with?}          checked against the URL scope
//   open_path {path, with?}        checked against the path scope
//   reveal_item_in_dir {paths}     no scope
// The scope is the allow and deny entries of the grants that let the call
// through, followed by the opener's service-wide entries. A `with` of
// "inAppBrowser" passes the scope as given and then means the default
// handler.
//
// open() is the same operation for the program itself (the navigation
// policy): no scope applies to it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "bridge/opener/launcher.h"
#include "runtime/service.h"

namespace vq::bridge::opener {

struct OpenerOptions {
  // The platform's launchers; tests put recording programs in their place.
  Launchers launchers;
};

class OpenerService : public runtime::Service {
 public:
  explicit OpenerService(OpenerOptions options = {});

  // Settings: {"requireLiteralLeadingDot": bool}, all optional. Without it,
  // wildcards of path patterns do not match a leading '.' of a component.
  base::Status configure(const nlohmann::json& settings) override;
  base::Status setup(const runtime::AppHandle& app) override;

  base::Status open(const std::string& target, const std::optional<std::string>& with) const;

  bool require_literal_leading_dot() const { return require_literal_leading_dot_; }

 private:
  Launchers launchers_;
  bool require_literal_leading_dot_ = true;
};

}  // namespace vq::bridge::opener
