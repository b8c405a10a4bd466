// Comparator and range matching.
#include "core/version/match.h"

#include "core/version/order.h"

namespace rz::version {
namespace {

// A field missing from the comparator matches any value, but the pre-release must still be equal,
// so 1.2 accepts 1.2.7 and not 1.2.7-a.
bool exact_holds(const Comparator& k, const Version& v) {
  return v.major == k.major && (!k.has_minor || v.minor == k.minor) &&
         (!k.has_patch || v.patch == k.patch) && v.pre == k.pre;
}

// Walks major, minor, patch, then the pre-release. A missing minor or patch
// in the comparator, once the fields before it are equal, makes it fail.
// `sense` is +1 for greater and -1 for less.
bool strict_holds(const Comparator& k, const Version& v, int sense) {
  auto decide = [sense](std::uint64_t a, std::uint64_t b) { return sense > 0 ? a > b : a < b; };
  if (v.major != k.major) return decide(v.major, k.major);
  if (!k.has_minor) return false;
  if (v.minor != k.minor) return decide(v.minor, k.minor);
  if (!k.has_patch) return false;
  if (v.patch != k.patch) return decide(v.patch, k.patch);
  return compare_prerelease(v.pre, k.pre) * sense > 0;
}

// A comparator without a pre-release lets only releases through here, because the empty text ranks
// highest.
bool pre_at_or_above(const Comparator& k, const Version& v) { return compare_prerelease(v.pre, k.pre) >= 0; }

bool tilde_holds(const Comparator& k, const Version& v) {
  if (v.major != k.major) return false;
  if (k.has_minor && v.minor != k.minor) return false;
  // A higher patch passes whatever its pre-release; range_holds decides later whether that
  // pre-release is admitted.
  if (k.has_patch && v.patch != k.patch) return v.patch > k.patch;
  return pre_at_or_above(k, v);
}

bool caret_holds(const Comparator& k, const Version& v) {
  if (v.major != k.major) return false;
  if (!k.has_minor) return true;
  if (!k.has_patch) return k.major > 0 ? v.minor >= k.minor : v.minor == k.minor;
  if (k.major > 0) {
    if (v.minor != k.minor) return v.minor > k.minor;
  } else if (k.minor > 0) {
    if (v.minor != k.minor) return false;
  } else {
    if (v.minor != 0 || v.patch != k.patch) return false;
  }
  if (v.patch != k.patch) return v.patch > k.patch;
  return pre_at_or_above(k, v);
}

// Does `k` name a pre-release on exactly v's major.minor.patch?
bool admits_prerelease_of(const Comparator& k, const Version& v) {
  return !k.pre.empty() && k.major == v.major && k.has_minor && k.minor == v.minor && k.has_patch &&
         k.patch == v.patch;
}

}  // namespace

bool comparator_holds(const Comparator& k, const Version& v) {
  switch (k.op) {
    case Operator::kExact:
    case Operator::kWildcard:
      return exact_holds(k, v);
    case Operator::kGreater:
      return strict_holds(k, v, +1);
    case Operator::kGreaterOrEqual:
      // The exact test covers the fields a partial comparator leaves out, which the strict one
      // refuses: >=1.2 accepts 1.2.7 through the first and 1.3.0 through the second.
      return exact_holds(k, v) || strict_holds(k, v, +1);
    case Operator::kLess:
      return strict_holds(k, v, -1);
    case Operator::kLessOrEqual:
      return exact_holds(k, v) || strict_holds(k, v, -1);
    case Operator::kTilde:
      return tilde_holds(k, v);
    case Operator::kCaret:
      return caret_holds(k, v);
  }
  return false;
}

// Every comparator must hold, but one that admits the pre-release is enough. With >=1.2.3-a,
// <2.0.0 the version 1.2.3-b passes, while 1.3.0-b satisfies both comparators and is still
// refused, as neither names a pre-release of 1.3.0.
bool range_holds(const Range& range, const Version& v) {
  if (range.any) return v.pre.empty();
  bool admitted = v.pre.empty();
  for (const Comparator& k : range.list()) {
    if (!comparator_holds(k, v)) return false;
    admitted = admitted || admits_prerelease_of(k, v);
  }
  return admitted;
}

}  // namespace rz::version
