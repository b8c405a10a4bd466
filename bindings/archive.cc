// Placeholder: these functions are not built yet.
#include "bindings/functions.h"

namespace rz::py {

PyObject* extract_tarball(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "extract_tarball is not built yet");
  return nullptr;
}

}  // namespace rz::py
