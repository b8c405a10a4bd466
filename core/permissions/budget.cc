/*
 * Checks the permissions a skill asks for against a project's budget. One walk visits subprocess,
 * outbound network, filesystem reads and filesystem writes in that order, and passes each request
 * the budget does not cover to a callback. The callback's result decides whether the walk goes on:
 * collecting keeps every violation, while the budget check stops at the first and turns it into a
 * failure message.
 */
#include "core/permissions/budget.h"

#include <optional>
#include <span>

#include "core/permissions/rules.h"

namespace rz::permissions {
namespace {

using Texts = std::span<const std::string>;

// The span borrows the strings, so the Permissions object must outlive it. An absent list and an
// empty one look the same to the walk.
Texts texts_of(const std::optional<TextVector>& list) {
  return list ? Texts(*list) : Texts();
}

Texts outbound(const Permissions& p) { return p.network ? texts_of(p.network->outbound) : Texts(); }
Texts reads(const Permissions& p) { return p.filesystem ? texts_of(p.filesystem->read) : Texts(); }
Texts writes(const Permissions& p) { return p.filesystem ? texts_of(p.filesystem->write) : Texts(); }

// Walks the four steps, handing each violation to `visit`; stops early when
// `visit` returns false.
template <class Visit>
void walk(const Permissions& budget, const Permissions& skill, Visit&& visit) {
  // Absent counts as false on both sides: a skill that leaves it out asks for nothing, and a
  // budget that leaves it out grants nothing.
  if (skill.subprocess.value_or(false) && !budget.subprocess.value_or(false)) {
    if (!visit(Violation{ViolationKind::kSubprocess, "true"})) return;
  }
  for (const std::string& domain : outbound(skill)) {
    // The visitor runs only for a domain that is not allowed, and only its false result ends the
    // walk. A domain listed twice is reported twice.
    if (!is_domain_allowed(domain, outbound(budget)) &&
        !visit(Violation{ViolationKind::kNetworkOutbound, domain})) return;
  }
  for (const std::string& path : reads(skill)) {
    if (!is_path_allowed(path, reads(budget)) && !visit(Violation{ViolationKind::kFilesystemRead, path})) return;
  }
  for (const std::string& path : writes(skill)) {
    if (!is_path_allowed(path, writes(budget)) && !visit(Violation{ViolationKind::kFilesystemWrite, path})) return;
  }
}

}  // namespace

std::string_view violation_type(ViolationKind kind) {
  switch (kind) {
    case ViolationKind::kSubprocess: return "subprocess";
    case ViolationKind::kNetworkOutbound: return "network.outbound";
    case ViolationKind::kFilesystemRead: return "filesystem.read";
    case ViolationKind::kFilesystemWrite: return "filesystem.write";
  }
  return {};
}

std::string denial_message(const Violation& v, std::string_view skill_name) {
  std::string m = "Permission denied: ";
  m += skill_name;
  switch (v.kind) {
    case ViolationKind::kSubprocess:
      // Returns here because this message quotes no requested value, unlike the others, which
      // share the ending below.
      m += " requires subprocess access, but project budget does not allow it";
      return m;
    case ViolationKind::kNetworkOutbound: m += " requests network access to \""; break;
    case ViolationKind::kFilesystemRead: m += " requests filesystem read access to \""; break;
    case ViolationKind::kFilesystemWrite: m += " requests filesystem write access to \""; break;
  }
  m += v.requested;
  m += "\", which is not in the project's permission budget";
  return m;
}

std::vector<Violation> collect_violations(const Permissions& budget, const Permissions& skill) {
  std::vector<Violation> found;
  walk(budget, skill, [&](const Violation& v) {
    found.push_back(v);
    return true;
  });
  return found;
}

Status check_budget(const Permissions& budget, const Permissions& skill, std::string_view skill_name) {
  std::optional<Violation> first;
  walk(budget, skill, [&](const Violation& v) {
    // Copied because the violation passed in is a temporary that is gone once the visitor returns.
    first = v;
    return false;
  });
  if (!first) return Status::Ok();
  return Failure{FailureKind::kPermissionDenied, denial_message(*first, skill_name)};
}

}  // namespace rz::permissions
