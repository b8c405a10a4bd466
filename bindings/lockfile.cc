// Placeholder: these functions are not built yet.
#include "bindings/functions.h"

namespace rz::py {

PyObject* read_lockfile(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "read_lockfile is not built yet");
  return nullptr;
}

PyObject* write_lockfile(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "write_lockfile is not built yet");
  return nullptr;
}

}  // namespace rz::py
