// Selection: the highest satisfying entry, returned as the entry's own text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/version/select.h"
#include "tests/cpp/check.h"

namespace {

// An empty `chosen` means that nothing may be selected, whether because no entry satisfies the
// range or because the range is unreadable.
struct Case {
  std::vector<std::string_view> available;
  std::string_view range;
  std::optional<std::string_view> chosen;
};

}  // namespace

TEST(SelectionTable) {
  // A pre-release is eligible only if a comparator with the same three numbers has one too:
  // ">=1.0.0-alpha" takes 1.0.0-beta and passes over the higher 1.0.1-beta. Unreadable entries are
  // skipped without spoiling the rest, and build metadata breaks ties whatever the list order.
  const Case cases[] = {
      {{"1.0.0", "1.2.0", "1.10.0", "2.0.0"}, "^1.0", "1.10.0"},
      {{"1.2.0", "1.3.0"}, "1.2.0", "1.3.0"},
      {{"1.2.0", "1.3.0"}, "=1.2.0", "1.2.0"},
      {{"1.5.0", "2.0.0"}, ">=1.0, <2.0", "1.5.0"},
      {{"1.5.0", "2.0.0"}, ">=1.0 <2.0", std::nullopt},
      {{"1.0.0", "2.0.0-beta"}, "*", "1.0.0"},
      {{"2.0.0-beta"}, "*", std::nullopt},
      {{"1.0.0-beta", "1.0.1-beta"}, ">=1.0.0-alpha", "1.0.0-beta"},
      {{"1.0.0-alpha.2", "1.0.0-alpha.10", "1.0.0-beta"}, "^1.0.0-alpha.1", "1.0.0-beta"},
      {{"1.0.0-alpha.2", "1.0.0-alpha.10"}, "^1.0.0-alpha.1", "1.0.0-alpha.10"},
      {{"1.0.0", "1.0.0+build.5"}, "^1", "1.0.0+build.5"},
      {{"1.0.0+build.5", "1.0.0"}, "^1", "1.0.0+build.5"},
      {{"1.0.0+1", "1.0.0+001", "1.0.0+01"}, "^1", "1.0.0+001"},
      {{"0.2.9", "0.3.0"}, "^0.2.3", "0.2.9"},
      {{"0.0.3", "0.0.4"}, "^0.0.3", "0.0.3"},
      {{"1.2.9", "1.3.0"}, "~1.2", "1.2.9"},
      {{"1.9.9", "2.0.0"}, "1.x", "1.9.9"},
      {{"1.9.9", "2.0.0"}, "1.*", "1.9.9"},
      {{"1.9.9", "2.0.0"}, "x.1", std::nullopt},
      {{"1.9.9", "2.0.0"}, "1.x.3", std::nullopt},
      {{"v1.0.0", "1.0", "01.0.0", "1.0.0.0", " 1.0.0", "1.0.0 ", ""}, "*", std::nullopt},
      {{"v1.0.0", "1.0", "1.0.0", "1.0.0.0"}, "*", "1.0.0"},
      {{}, "*", std::nullopt},
      {{"18446744073709551615.0.0", "18446744073709551616.0.0"}, "*", "18446744073709551615.0.0"},
      {{"1.0.0"}, "", std::nullopt},
      {{"1.0.0"}, "1.0.0\t", std::nullopt},
      {{"1.0.0"}, "1.0.0,", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = rz::version::resolve(c.available, c.range);
    CHECK_EQ(got.has_value(), c.chosen.has_value());
    // Guarded on both sides, so a mismatch in presence is reported above without reading an empty
    // optional.
    if (got && c.chosen) CHECK_EQ(*got, *c.chosen);
  }
}

TEST(ResultPointsIntoTheList) {
  const std::vector<std::string_view> available = {"1.0.0", "1.1.0", "0.9.0"};
  const auto got = rz::version::resolve(available, ">=0");
  CHECK(got.has_value());
  // Comparing addresses, not characters, proves that the result views the caller's text. The
  // expected entry is in the middle, so returning the first or last one would fail.
  if (got) CHECK(got->data() == available[1].data());
}

TEST(ComparatorCountLimit) {
  std::string range = ">=1.0.0";
  // One comparator plus 31 repeats reaches the limit of 32. The 33rd repeats an existing
  // condition, so only the count can explain the empty result.
  for (int i = 1; i < 32; ++i) range += ", <3.0.0";
  const std::vector<std::string_view> available = {"1.0.0", "2.5.0", "3.0.0"};
  CHECK_EQ(rz::version::resolve(available, range).value_or("none"), std::string_view("2.5.0"));
  CHECK(!rz::version::resolve(available, range + ", <3.0.0").has_value());
}

int main() { return RUN_ALL_TESTS(); }
