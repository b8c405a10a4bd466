// Matching of a version against one comparator and against a whole range,
// including the pre-release admission rule: a pre-release version is
// admitted only by a range with a comparator on the same major.minor.patch
// that itself names a pre-release. Build metadata plays no part.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_VERSION_MATCH_H_
#define RZ_CORE_VERSION_MATCH_H_

#include "core/version/range.h"
#include "core/version/version.h"

namespace rz::version {

bool comparator_holds(const Comparator& k, const Version& v);

bool range_holds(const Range& range, const Version& v);

}  // namespace rz::version

#endif  // RZ_CORE_VERSION_MATCH_H_
