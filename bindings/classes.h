// The module's two classes: Permissions (an immutable permission set holding
// one permissions record) and PermissionViolation (one request beyond a
// budget, made only by collect_permission_violations). Both type objects are
// created once per process on first use.
//
// Thread safety: call with the interpreter lock held. A Permissions object
// never changes after construction; readers register through ReadAccess.
#ifndef RZ_BINDINGS_CLASSES_H_
#define RZ_BINDINGS_CLASSES_H_

#include <atomic>
#include <cstdint>
#include <string_view>

#include "bindings/python.h"
#include "core/permissions/record.h"

namespace rz::py {

// The class objects (borrowed), or nullptr with an exception set.
PyObject* permissions_class();
PyObject* violation_class();

// Shared, read-only access to the record of a Permissions object for the
// length of a call. The object's reader count goes up on conversion and down
// when this is destroyed.
class ReadAccess {
 public:
  ReadAccess() = default;
  ReadAccess(const ReadAccess&) = delete;
  ReadAccess& operator=(const ReadAccess&) = delete;
  ~ReadAccess();

  const Permissions& record() const { return *record_; }

 private:
  friend bool convert_permissions(PyObject* obj, const char* param, ReadAccess* out);
  const Permissions* record_ = nullptr;
  std::atomic<std::uint32_t>* readers_ = nullptr;
};

// The permission-set conversion: obj must be a Permissions instance.
bool convert_permissions(PyObject* obj, const char* param, ReadAccess* out);

// A new PermissionViolation holding copies of the three texts.
PyObject* new_violation(std::string_view skill_name, std::string_view violation_type,
                        std::string_view requested);

}  // namespace rz::py

#endif  // RZ_BINDINGS_CLASSES_H_
