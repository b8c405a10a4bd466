// The module functions, in registration order. Each takes the vectorcall
// form (METH_FASTCALL | METH_KEYWORDS) and is defined in the file named for
// its subsystem; module.cc registers them.
#ifndef RZ_BINDINGS_FUNCTIONS_H_
#define RZ_BINDINGS_FUNCTIONS_H_

#include "bindings/python.h"

namespace rz::py {

#define RZ_FASTCALL_ARGS [[maybe_unused]] PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames

PyObject* check_permission_budget(RZ_FASTCALL_ARGS);        // policy.cc
PyObject* collect_permission_violations(RZ_FASTCALL_ARGS);  // policy.cc
PyObject* is_domain_allowed(RZ_FASTCALL_ARGS);              // policy.cc
PyObject* is_path_allowed(RZ_FASTCALL_ARGS);                // policy.cc
PyObject* verify_integrity(RZ_FASTCALL_ARGS);               // integrity.cc
PyObject* extract_tarball(RZ_FASTCALL_ARGS);                // archive.cc
PyObject* resolve_version(RZ_FASTCALL_ARGS);                // version.cc
PyObject* read_lockfile(RZ_FASTCALL_ARGS);                  // lockfile.cc
PyObject* write_lockfile(RZ_FASTCALL_ARGS);                 // lockfile.cc

}  // namespace rz::py

#endif  // RZ_BINDINGS_FUNCTIONS_H_
