// A test-only extension module that drives the boundary's internal-fault
// path, which valid input to redidod_izir cannot reach: raise_fault(text)
// raises InternalFault as an operation's internal fault would, and
// raise_escaped() lets a C++ exception escape an operation.
#include <stdexcept>

#include "bindings/errors.h"

namespace {

PyObject* raise_fault(PyObject*, PyObject* arg) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(arg, &size);
  if (text == nullptr) return nullptr;
  return rz::py::raise_failure(PyExc_OSError, RZ_INTERNAL_FAULT(std::string(text, static_cast<std::size_t>(size))));
}

PyObject* raise_escaped(PyObject*, PyObject*) {
  return rz::py::guarded([]() -> PyObject* { throw std::logic_error("size computation overflowed"); });
}

PyObject* fault_class(PyObject*, PyObject*) {
  PyObject* cls = rz::py::internal_fault_class();
  Py_XINCREF(cls);
  return cls;
}

PyMethodDef kMethods[] = {
    {"raise_fault", raise_fault, METH_O, nullptr},
    {"raise_escaped", raise_escaped, METH_NOARGS, nullptr},
    {"fault_class", fault_class, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_rz_fault_probe", nullptr, 0, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" PyObject* PyInit__rz_fault_probe(void) { return PyModuleDef_Init(&kModule); }
