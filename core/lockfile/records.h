// The lockfile's records: the top-level Lockfile and one LockEntry per
// installed skill. An entry's permissions are the shared Permissions record
// (core/permissions/record.h), the same type a Python Permissions object holds.
//
// `skills` is a std::map, so it iterates in ascending byte order of the names
// (std::string compares as unsigned bytes; a prefix sorts first) and keeps
// the names unique. `dependencies` is a map with unique keys and no promised
// order; it is kept sorted too so that writing is deterministic.
//
// Thread safety: plain values; concurrent reads are safe.
#ifndef RZ_CORE_LOCKFILE_RECORDS_H_
#define RZ_CORE_LOCKFILE_RECORDS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/permissions/record.h"

namespace rz::lockfile {

using Dependencies = std::map<std::string, std::string>;

struct LockEntry {
  std::string resolved;
  std::string integrity;
  Permissions permissions;
  std::optional<double> audit_score;  // absent when null or left out
  Dependencies dependencies;          // empty when left out
};

using SkillMap = std::map<std::string, LockEntry>;

struct Lockfile {
  std::uint32_t lockfile_version = 0;
  SkillMap skills;
};

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_RECORDS_H_
