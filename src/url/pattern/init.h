#pragma once
// Processing a URLPatternInit: filling components from the base URL and
// canonicalizing (for inputs) or escaping (for patterns) each of them.

#include "base/result.h"
#include "url/pattern/pattern.h"

namespace vq::url::pattern::detail {

// kPattern: the init describes a pattern; components stay pattern text and
// those taken from the base URL are escaped. kUrl: the init is an input to
// match; components are canonicalized as the URL parser would.
enum class InitType { kPattern, kUrl };

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// `defaults` gives the starting value of each component (base_url unused).
base::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                          const UrlPatternInit& defaults);

}  // namespace vq::url::pattern::detail
