// The module definition: multi-phase initialisation with one execution step
// that adds the two classes and the nine functions, in registration order,
// to the module and to its __all__.
//
// Thread safety: the interpreter runs the execution step with its lock held.
#include "bindings/classes.h"
#include "bindings/functions.h"
#include "bindings/python.h"

namespace rz::py {
namespace {

// The method table, made from the list of module functions (functions.h).
#define RZ_METHOD(fn, ...)                                              \
  {Description<&fn>::kName,                                             \
   reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fn)), \
   METH_FASTCALL | METH_KEYWORDS, Description<&fn>::kDoc.data()},

PyMethodDef kFunctions[] = {RZ_MODULE_FUNCTIONS(RZ_METHOD)};
#undef RZ_METHOD

// Appends `name` to __all__ (creating the list on first use), then sets the
// module attribute `name` to `obj`.
int add_object(PyObject* module, const char* name, PyObject* obj) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr) return -1;
    if (PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_DECREF(all);
      return -1;
    }
  }
  PyObject* key = PyUnicode_FromString(name);
  int rc = key == nullptr ? -1 : PyList_Append(all, key);
  Py_XDECREF(key);
  Py_DECREF(all);
  if (rc < 0) return -1;
  return PyObject_SetAttrString(module, name, obj);
}

int exec_module(PyObject* module) {
  PyObject* permissions = permissions_class();
  if (permissions == nullptr || add_object(module, "Permissions", permissions) < 0) return -1;
  PyObject* violation = violation_class();
  if (violation == nullptr || add_object(module, "PermissionViolation", violation) < 0) return -1;

  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return -1;
  for (PyMethodDef& def : kFunctions) {
    PyObject* fn = PyCFunction_NewEx(&def, module, module_name);
    int rc = fn == nullptr ? -1 : add_object(module, def.ml_name, fn);
    Py_XDECREF(fn);
    if (rc < 0) {
      Py_DECREF(module_name);
      return -1;
    }
  }
  Py_DECREF(module_name);
  return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "redidod_izir",
    "",       // the documentation string is the empty str
    0,        // no per-module state
    nullptr,  // functions are added by the execution step
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace rz::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_redidod_izir(void) {
  return PyModuleDef_Init(&rz::py::kModule);
}
