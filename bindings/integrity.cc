// Placeholder: this function is not built yet.
#include "bindings/functions.h"

namespace rz::py {

PyObject* verify_integrity(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "verify_integrity is not built yet");
  return nullptr;
}

}  // namespace rz::py
