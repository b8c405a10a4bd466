// The permission-policy functions: the path and domain rules and the two
// budget checks.
#include "bindings/arguments.h"
#include "bindings/classes.h"
#include "bindings/errors.h"
#include "bindings/functions.h"
#include "bindings/results.h"
#include "core/permissions/budget.h"
#include "core/permissions/rules.h"

namespace rz::py {
namespace {

constexpr const char* kDomainParams[] = {"domain", "allowed_domains"};
constexpr Signature kDomainSig{"is_domain_allowed()", kDomainParams, 2, 2};
constexpr const char* kPathParams[] = {"requested_path", "allowed_paths"};
constexpr Signature kPathSig{"is_path_allowed()", kPathParams, 2, 2};
constexpr const char* kBudgetParams[] = {"budget", "skill_perms", "skill_name"};
constexpr Signature kCheckSig{"check_permission_budget()", kBudgetParams, 3, 3};
constexpr Signature kCollectSig{"collect_permission_violations()", kBudgetParams, 3, 3};

// The converted arguments of both budget functions.
struct BudgetArgs {
  ReadAccess budget;
  ReadAccess skill;
  std::string_view skill_name;
};

bool convert_budget_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         BudgetArgs* out) {
  PyObject* bound[3];
  return bind_fast(sig, args, nargs, kwnames, bound) &&
         convert_permissions(bound[0], kBudgetParams[0], &out->budget) &&
         convert_permissions(bound[1], kBudgetParams[1], &out->skill) &&
         convert_text(bound[2], kBudgetParams[2], &out->skill_name);
}

// Binds and converts (text, list of texts), then applies `rule`.
template <class Rule>
PyObject* apply_rule(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     Rule&& rule) {
  PyObject* bound[2];
  if (!bind_fast(sig, args, nargs, kwnames, bound)) return nullptr;
  std::string_view request;
  if (!convert_text(bound[0], sig.names[0], &request)) return nullptr;
  TextList patterns;
  if (!convert_text_list(bound[1], sig.names[1], &patterns)) return nullptr;
  return PyBool_FromLong(rule(request, patterns.texts()));
}

}  // namespace

PyObject* is_domain_allowed(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return apply_rule(kDomainSig, args, nargs, kwnames, [](std::string_view domain, auto patterns) {
    return permissions::is_domain_allowed(domain, patterns);
  });
}

PyObject* is_path_allowed(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return apply_rule(kPathSig, args, nargs, kwnames, [](std::string_view path, auto patterns) {
    return permissions::is_path_allowed(path, patterns);
  });
}

PyObject* check_permission_budget(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  BudgetArgs a;
  if (!convert_budget_args(kCheckSig, args, nargs, kwnames, &a)) return nullptr;
  return guarded([&]() -> PyObject* {
    Status status = permissions::check_budget(a.budget.record(), a.skill.record(), a.skill_name);
    if (!status.ok()) return raise_failure(PyExc_PermissionError, status.failure());
    Py_RETURN_NONE;
  });
}

PyObject* collect_permission_violations(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  BudgetArgs a;
  if (!convert_budget_args(kCollectSig, args, nargs, kwnames, &a)) return nullptr;
  return guarded([&]() -> PyObject* {
    std::vector<permissions::Violation> found = permissions::collect_violations(a.budget.record(), a.skill.record());
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(found.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < found.size(); ++i) {
      PyObject* v = new_violation(a.skill_name, permissions::violation_type(found[i].kind), found[i].requested);
      if (v == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), v);
    }
    return list;
  });
}

}  // namespace rz::py
