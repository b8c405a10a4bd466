// The permissions record: which outbound domains a skill may contact, which
// paths it may read and write, and whether it may start subprocesses. The
// same record is a lockfile entry's `permissions` member and the contents of
// a Permissions object (a project's budget or a skill's request).
//
// Absent and empty are different values: an absent list is std::nullopt, an
// empty list is an engaged empty vector. Strings are UTF-8, stored verbatim.
//
// Thread safety: a plain value; concurrent reads are safe.
#ifndef RZ_CORE_PERMISSIONS_RECORD_H_
#define RZ_CORE_PERMISSIONS_RECORD_H_

#include <optional>
#include <string>
#include <vector>

namespace rz {

using TextVector = std::vector<std::string>;

struct NetworkPermissions {
  std::optional<TextVector> outbound;
};

struct FilesystemPermissions {
  std::optional<TextVector> read;
  std::optional<TextVector> write;
};

struct Permissions {
  std::optional<NetworkPermissions> network;
  std::optional<FilesystemPermissions> filesystem;
  std::optional<bool> subprocess;
};

}  // namespace rz

#endif  // RZ_CORE_PERMISSIONS_RECORD_H_
