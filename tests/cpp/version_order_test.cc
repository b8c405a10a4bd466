// Version order: each list below is strictly ascending, and every pair of
// its entries must compare accordingly (and antisymmetrically).
#include <string_view>
#include <vector>

#include "core/version/order.h"
#include "core/version/version.h"
#include "tests/cpp/check.h"

namespace {

// Every pair is compared in both directions, and each entry also with itself, which must give 0. A
// text that does not parse fails its check and ends the call before any comparison.
void check_ascending(const std::vector<std::string_view>& texts) {
  std::vector<rz::version::Version> versions;
  for (std::string_view t : texts) {
    auto v = rz::version::parse_version(t);
    CHECK(v.has_value());
    if (!v) return;
    versions.push_back(*v);
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      const int c = rz::version::compare_versions(versions[i], versions[j]);
      // Only the sign counts, so the comparison may return any magnitude: for i = 2 and j = 5 this
      // is 0 - 1 = -1.
      const int want = (i > j) - (i < j);
      if ((c > 0) - (c < 0) != want) {
        std::printf("%.*s vs %.*s: got %d\n", int(texts[i].size()), texts[i].data(), int(texts[j].size()),
                    texts[j].data(), c);
      }
      CHECK_EQ((c > 0) - (c < 0), want);
    }
  }
}

}  // namespace

TEST(NumericComponents) {
  check_ascending({"0.0.0", "0.0.1", "0.0.2", "0.0.10", "0.1.0", "0.2.0", "0.10.0", "1.0.0", "1.2.0", "1.10.0",
                   "2.0.0", "10.0.0", "18446744073709551615.0.0"});
}

TEST(PreReleasePrecedence) {
  // The Semantic Versioning 2.0.0 example chain, extended.
  check_ascending({"1.0.0-0", "1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0--",
                   "1.0.0-A", "1.0.0-Z", "1.0.0-a", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                   "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1-0"});
}

TEST(BuildMetadataTieBreak) {
  // Equal numbers are split by leading zeros, fewer first: 1, 01, 001, then 2.
  check_ascending({"1.0.0", "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2",
                   "1.0.0+10", "1.0.0+010", "1.0.0+9999999999999999999999", "1.0.0+-", "1.0.0+a",
                   "1.0.0+a.0", "1.0.0+a.b", "1.0.0+b", "1.0.1"});
  check_ascending({"1.0.0-a", "1.0.0-a+0", "1.0.0-a+z", "1.0.0-a.0", "1.0.0"});
}

TEST(LongListsCompareWithoutRecursion) {
  std::string a = "1.0.0-x", b = "1.0.0-x";
  for (int i = 0; i < 10000; ++i) {
    a += ".7";
    b += ".7";
  }
  // Copied before ".8" is appended, so c and b differ only in their last identifier, while a is a
  // prefix of c.
  std::string c = b + ".0";
  b += ".8";
  check_ascending({a, c, b});
}

int main() { return RUN_ALL_TESTS(); }
