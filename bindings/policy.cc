// The permission-policy functions: the path and domain rules and the two
// budget checks.
#include "bindings/classes.h"
#include "bindings/functions.h"
#include "bindings/results.h"
#include "bindings/runner.h"
#include "core/permissions/budget.h"
#include "core/permissions/rules.h"

namespace rz::py {

// The core predicate is called with its namespace because the bare name is this wrapper.
// PyBool_FromLong gives the new reference that run() expects from a body.
PyObject* is_domain_allowed(RZ_FASTCALL_ARGS) {
  return run<&is_domain_allowed, Text, Texts>(
      args, nargs, kwnames, [](std::string_view domain, const TextList& patterns) {
        return PyBool_FromLong(permissions::is_domain_allowed(domain, patterns.texts()));
      });
}

PyObject* is_path_allowed(RZ_FASTCALL_ARGS) {
  return run<&is_path_allowed, Text, Texts>(
      args, nargs, kwnames, [](std::string_view path, const TextList& patterns) {
        return PyBool_FromLong(permissions::is_path_allowed(path, patterns.texts()));
      });
}

// Both sets stay counted as read while the body runs, since the ReadAccess values live in run()'s
// tuple. One object may be passed for both; its count then rises by 2 and falls by 2.
PyObject* check_permission_budget(RZ_FASTCALL_ARGS) {
  return run<&check_permission_budget, PermissionSet, PermissionSet, Text>(
      args, nargs, kwnames,
      [](const ReadAccess& budget, const ReadAccess& skill, std::string_view skill_name) {
        return none_or_raise(permissions::check_budget(budget.record(), skill.record(), skill_name),
                             PyExc_PermissionError);
      });
}

// Returns the violations as a list in the order found, empty if there are none, and repeats the
// caller's skill_name in each entry.
PyObject* collect_permission_violations(RZ_FASTCALL_ARGS) {
  return run<&collect_permission_violations, PermissionSet, PermissionSet, Text>(
      args, nargs, kwnames,
      [](const ReadAccess& budget, const ReadAccess& skill, std::string_view skill_name) -> PyObject* {
        std::vector<permissions::Violation> found = permissions::collect_violations(budget.record(), skill.record());
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(found.size()));
        if (list == nullptr) return nullptr;
        for (std::size_t i = 0; i < found.size(); ++i) {
          PyObject* v = new_violation(skill_name, permissions::violation_type(found[i].kind), found[i].requested);
          if (v == nullptr) {
            // Also releases the violations already stored; slots not yet filled are null, which
            // list deallocation accepts.
            Py_DECREF(list);
            return nullptr;
          }
          // Takes over the reference to v, so v is not released here.
          PyList_SetItem(list, static_cast<Py_ssize_t>(i), v);
        }
        return list;
      });
}

}  // namespace rz::py
