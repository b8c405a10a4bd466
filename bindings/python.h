// The one place that includes Python.h: the module is built against the
// stable ABI of CPython 3.10 and later.
#ifndef RZ_BINDINGS_PYTHON_H_
#define RZ_BINDINGS_PYTHON_H_

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030A0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#endif  // RZ_BINDINGS_PYTHON_H_
