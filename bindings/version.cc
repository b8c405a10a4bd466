// Placeholder: these functions are not built yet.
#include "bindings/functions.h"

namespace rz::py {

PyObject* resolve_version(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "resolve_version is not built yet");
  return nullptr;
}

}  // namespace rz::py
