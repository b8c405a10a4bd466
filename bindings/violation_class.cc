// The PermissionViolation class: three read-only texts, no constructor that
// Python can call.
#include <new>
#include <string>

#include "bindings/classes.h"
#include "bindings/errors.h"
#include "bindings/once.h"
#include "bindings/results.h"

namespace rz::py {
namespace {

// Owns copies of its three texts, so it does not depend on the views given to new_violation. The
// strings are constructed with placement new there and destroyed one by one in violation_dealloc.
struct ViolationObject {
  PyObject_HEAD
  std::string skill_name;
  std::string violation_type;
  std::string requested;
};

ViolationObject* as_violation(PyObject* self) { return reinterpret_cast<ViolationObject*>(self); }

// Expects all three strings to be constructed, which new_violation ensures before it hands the
// object out.
void violation_dealloc(PyObject* self) {
  // Kept in a local because the instance's reference to its heap type is dropped only after self
  // has been freed.
  PyTypeObject* type = Py_TYPE(self);
  ViolationObject* v = as_violation(self);
  v->skill_name.~basic_string();
  v->violation_type.~basic_string();
  v->requested.~basic_string();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

// Each read of these three getters builds a fresh str. The stored bytes must be valid UTF-8,
// otherwise the decoding error is raised at the read, not when the violation is created.
PyObject* get_skill_name(PyObject* self, void*) { return new_str(as_violation(self)->skill_name); }
PyObject* get_violation_type(PyObject* self, void*) { return new_str(as_violation(self)->violation_type); }
PyObject* get_requested(PyObject* self, void*) { return new_str(as_violation(self)->requested); }

PyGetSetDef kGetters[] = {
    {"skill_name", get_skill_name, nullptr, nullptr, nullptr},
    {"violation_type", get_violation_type, nullptr, nullptr, nullptr},
    {"requested", get_requested, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(violation_dealloc)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};

// Calling the class raises "cannot create 'builtins.PermissionViolation' instances".
PyType_Spec kSpec = {
    "builtins.PermissionViolation",
    static_cast<int>(sizeof(ViolationObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

std::atomic<PyObject*> type_slot{nullptr};
std::mutex type_mutex;

}  // namespace

PyObject* violation_class() {
  return create_once(type_slot, type_mutex, [] { return PyType_FromSpec(&kSpec); });
}

// The only way an instance comes into being, as the type flags forbid calling the class from
// Python. Returns a new reference, or nullptr with an exception set.
PyObject* new_violation(std::string_view skill_name, std::string_view violation_type,
                        std::string_view requested) {
  PyObject* cls = violation_class();
  if (cls == nullptr) return nullptr;
  // The texts are copied before the object exists: moving them in cannot
  // fail, so a half-built object is never released.
  std::string skill, type_text, request;
  try {
    skill.assign(skill_name);
    type_text.assign(violation_type);
    request.assign(requested);
  } catch (const std::bad_alloc&) {
    // Translated here, so an allocation failure in the copies leaves as a Python MemoryError and
    // not as a C++ exception.
    return PyErr_NoMemory();
  }
  auto type = reinterpret_cast<PyTypeObject*>(cls);
  // Fetched through PyType_GetSlot because the limited API keeps the fields of a type object
  // hidden.
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  ViolationObject* v = as_violation(self);
  // The fresh memory holds no std::string yet, so assigning to the members would be undefined;
  // each one has to be constructed in place.
  new (&v->skill_name) std::string(std::move(skill));
  new (&v->violation_type) std::string(std::move(type_text));
  new (&v->requested) std::string(std::move(request));
  return self;
}

}  // namespace rz::py
