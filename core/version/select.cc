// Selection of the highest satisfying version.
#include "core/version/select.h"

#include "core/version/match.h"
#include "core/version/order.h"
#include "core/version/range.h"
#include "core/version/version.h"

namespace rz::version {

std::optional<std::string_view> resolve(std::span<const std::string_view> available,
                                        std::string_view range_text) {
  const std::optional<Range> range = parse_range(range_text);
  if (!range) return std::nullopt;
  std::optional<std::string_view> best_text;
  Version best;
  for (std::string_view text : available) {
    const std::optional<Version> v = parse_version(text);
    // An entry that does not parse is skipped and does not end the search.
    if (!v || !range_holds(*range, *v)) continue;
    // best has no meaning until best_text is set, so that is tested first. The strict comparison
    // keeps the earlier of two equal entries, and both variables must change together.
    if (!best_text || compare_versions(*v, best) > 0) {
      best = *v;
      best_text = text;
    }
  }
  return best_text;
}

}  // namespace rz::version
