// Version order: numeric major, minor, patch; then the Semantic Versioning
// pre-release precedence (a release ranks above its pre-releases); then,
// as the last tie-break, the build metadata (none < any; numeric
// identifiers by value, and at equal value by length, so 1 < 01 < 001 < 2).
// Two versions equal under this order are equal as text.
//
// Identifier lists are compared lazily, one identifier at a time straight
// from the texts, without splitting them up front or allocating.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_VERSION_ORDER_H_
#define RZ_CORE_VERSION_ORDER_H_

#include <string_view>

#include "core/version/version.h"

namespace rz::version {

// Each returns a negative number, zero or a positive number as `a` ranks
// below, equal to or above `b`. The arguments must be well-formed.

// Pre-release texts; the empty text (a release) ranks above every other.
int compare_prerelease(std::string_view a, std::string_view b);

// Build metadata texts; the empty text (none) ranks below every other.
int compare_build(std::string_view a, std::string_view b);

// The full order.
int compare_versions(const Version& a, const Version& b);

}  // namespace rz::version

#endif  // RZ_CORE_VERSION_ORDER_H_
