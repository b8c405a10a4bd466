// Budget checks: the requests of a skill's permissions record that the
// project's budget record does not cover, found in a fixed order
// (subprocess, outbound network, filesystem read, filesystem write; within a
// step, the skill's list order). An absent list requests nothing on the
// skill side and allows nothing on the budget side.
//
// Thread safety: pure functions over records that are only read.
#ifndef RZ_CORE_PERMISSIONS_BUDGET_H_
#define RZ_CORE_PERMISSIONS_BUDGET_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/permissions/record.h"

namespace rz::permissions {

enum class ViolationKind : unsigned char { kSubprocess, kNetworkOutbound, kFilesystemRead, kFilesystemWrite };

// One uncovered request. `requested` points into the skill's record (or at
// the static text "true" for the subprocess kind).
struct Violation {
  ViolationKind kind;
  std::string_view requested;
};

// "subprocess", "network.outbound", "filesystem.read" or "filesystem.write".
std::string_view violation_type(ViolationKind kind);

// The PermissionError text for one violation.
std::string denial_message(const Violation& violation, std::string_view skill_name);

// Every violation, in the order found.
std::vector<Violation> collect_violations(const Permissions& budget, const Permissions& skill);

// The first violation as a kPermissionDenied failure, or Ok.
Status check_budget(const Permissions& budget, const Permissions& skill, std::string_view skill_name);

}  // namespace rz::permissions

#endif  // RZ_CORE_PERMISSIONS_BUDGET_H_
