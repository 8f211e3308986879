/*
 * Derives the package description from the configuration record; only the name and version come
 * from it, the other fields are constants.
 */
#include "config/context.h"

namespace vq::config {

base::Result<runtime::PackageInfo> make_package_info(const runtime::Config& config) {
  // Checked before the record is filled, so an unparsable version yields only an error.
  auto version = base::Version::parse(config.version.value_or(""));
  if (!version) return base::make_error("invalid package version: " + version.message());
  runtime::PackageInfo info;
  info.name = config.product_name.value_or("app");
  info.version = std::move(version).value();
  info.authors = "you";
  info.description = "Velquin app";
  info.crate_name = "app";
  return info;
}

}  // namespace vq::config
