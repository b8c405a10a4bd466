// The path and domain rules over std::string and std::string_view ranges,
// and the budget walk's order and messages.
#include <string>
#include <string_view>
#include <vector>

#include "core/permissions/budget.h"
#include "core/permissions/rules.h"
#include "tests/cpp/check.h"

using rz::Permissions;
using namespace rz::permissions;

// Slash and backslash count as the same separator on both sides: the pattern src\** accepts
// src/x/y, and docs/a.md accepts docs\a.md. A trailing separator is not trimmed, so docs/a.md/
// differs from the exact pattern.
TEST(path_rule_accepts_both_string_kinds) {
  std::vector<std::string> owned = {"docs/a.md", "src\\**"};
  std::vector<std::string_view> views = {"docs/a.md", "src\\**"};
  CHECK(is_path_allowed("src/x/y", owned));
  CHECK(is_path_allowed("src\\x", views));
  CHECK(is_path_allowed("docs\\a.md", views));
  CHECK(!is_path_allowed("docs/a.md/", owned));
  // The path begins with the allowed base src/, so a prefix comparison alone would accept it; the
  // parent step has to make it fail.
  CHECK(!is_path_allowed("src/../x", owned));
}

TEST(path_rule_base_prefix_needs_a_separator) {
  std::vector<std::string_view> p = {"a/b/**"};
  CHECK(is_path_allowed("a/b", p));
  CHECK(is_path_allowed("a\\b\\c", p));
  CHECK(!is_path_allowed("a/bc", p));
  CHECK(!is_path_allowed("a", p));
  std::vector<std::string_view> short_patterns = {"/*", "**", ""};
  CHECK(is_path_allowed("", short_patterns));
  CHECK(!is_path_allowed("/", short_patterns));
}

// The pattern covers b.c itself and names ending in .b.c. The text ab.c also ends in b.c but has
// no dot before it, and a final dot is not stripped. A lone * is compared literally.
TEST(domain_rule_suffix_boundaries) {
  std::vector<std::string_view> p = {"*.b.c"};
  CHECK(is_domain_allowed("b.c", p));
  CHECK(is_domain_allowed("a.b.c", p));
  CHECK(!is_domain_allowed("ab.c", p));
  CHECK(!is_domain_allowed("b.c.", p));
  std::vector<std::string_view> bare = {"*"};
  CHECK(is_domain_allowed("*", bare));
  CHECK(!is_domain_allowed("a", bare));
}

TEST(budget_walk_order_and_kinds) {
  Permissions budget;
  budget.filesystem = rz::FilesystemPermissions{rz::TextVector{"src/**"}, std::nullopt};
  Permissions skill;
  skill.subprocess = true;
  skill.network = rz::NetworkPermissions{rz::TextVector{"x.org"}};
  skill.filesystem = rz::FilesystemPermissions{rz::TextVector{"src/a", "etc/b"}, rz::TextVector{"out"}};
  std::vector<Violation> v = collect_violations(budget, skill);
  CHECK_EQ(v.size(), 4u);
  CHECK(v[0].kind == ViolationKind::kSubprocess);
  CHECK_EQ(v[0].requested, std::string_view("true"));
  CHECK_EQ(violation_type(v[1].kind), std::string_view("network.outbound"));
  CHECK_EQ(v[2].requested, std::string_view("etc/b"));
  CHECK_EQ(violation_type(v[3].kind), std::string_view("filesystem.write"));

  // The message carries just the first violation of the walk, here the subprocess one, with the
  // given name k in front.
  rz::Status s = check_budget(budget, skill, "k");
  CHECK(!s.ok());
  CHECK(s.failure().kind == rz::FailureKind::kPermissionDenied);
  CHECK_EQ(s.failure().message,
           std::string("Permission denied: k requires subprocess access, but project budget does not allow it"));
  // With the roles swapped, the default Permissions requests nothing, so it passes.
  CHECK(check_budget(skill, Permissions{}, "k").ok());
}

int main() { return RUN_ALL_TESTS(); }
