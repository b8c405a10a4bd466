#include "bindings/arguments.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace rz::py {
namespace {

// The largest length hint trusted when reserving room for a list argument;
// longer lists simply grow as they are read.
constexpr Py_ssize_t kMaxReserve = 1 << 16;

constexpr const char kStrForList[] =
    "a str cannot be converted to a list of str, although it is a sequence; "
    "pass a list or tuple of str";

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string join_names(const char* const* names, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += (n == 2) ? " and " : (i == n - 1 ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

bool raise_surplus(const Signature& sig, Py_ssize_t given) {
  const char* was = given == 1 ? "was" : "were";
  if (sig.required == sig.count) {
    PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given", sig.callable,
                 sig.count, given, was);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %d to %d positional arguments but %zd %s given",
                 sig.callable, sig.required, sig.count, given, was);
  }
  return false;
}

// Where a failure is only worth discarding (a length asked for as a size
// hint, a type name asked for a message), drops the pending error if it is
// an Exception and returns true. KeyboardInterrupt, SystemExit and every
// other BaseException end the call: they stay set, and this returns false.
bool discard_error() {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyErr_Clear();
  return true;
}

// Reads attribute `attr` of obj's type (which may run the code of a
// metaclass). Returns false when that raised something that ends the call;
// otherwise true, with *out a new str, or nullptr when the attribute cannot
// be read or is not a str.
bool type_text(PyObject* obj, const char* attr, PyObject** out) {
  *out = nullptr;
  PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
  PyObject* value = PyObject_GetAttrString(type, attr);
  Py_DECREF(type);
  if (value == nullptr) return discard_error();
  if (PyUnicode_Check(value)) {
    *out = value;
  } else {
    Py_DECREF(value);
  }
  return true;
}

// The __qualname__ of obj's type, as type_text reads it.
bool type_qualname(PyObject* obj, PyObject** out) { return type_text(obj, "__qualname__", out); }

// Binds one keyword argument by exact, case-sensitive name.
bool bind_keyword(const Signature& sig, PyObject* name, PyObject* value, BoundArguments* bound) {
  if (PyUnicode_Check(name)) {
    for (int i = 0; i < sig.count; ++i) {
      if (PyUnicode_CompareWithASCIIString(name, sig.names[i]) != 0) continue;
      if ((*bound)[i] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.callable, sig.names[i]);
        return false;
      }
      bound->set(i, value);
      return true;
    }
  }
  // The name as the message shows it: a str (a subclass too) by its own
  // text; another object by its str(); where that raises an Exception (a
  // key object of the caller's own making), by its repr(); where that raises
  // too, by the __qualname__ of its type in angle brackets. The error of a
  // failed rendering is discarded, since the binding error is what gets
  // raised; one that ends the call (KeyboardInterrupt) stands. The name is
  // held while its own code runs, which may drop every other reference.
  Py_INCREF(name);
  PyObject* shown = PyUnicode_Check(name) ? Py_NewRef(name) : PyObject_Str(name);
  if (shown == nullptr && discard_error()) shown = PyObject_Repr(name);
  if (shown == nullptr && discard_error()) {
    PyObject* type_name = nullptr;
    if (type_qualname(name, &type_name)) {
      shown = type_name != nullptr ? PyUnicode_FromFormat("<%U>", type_name)
                                   : PyUnicode_FromString("<failed to extract type name>");
      Py_XDECREF(type_name);
    }
  }
  Py_DECREF(name);
  if (shown == nullptr) return false;  // an interrupt, or out of memory: that error stands
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.callable, shown);
  Py_DECREF(shown);
  return false;
}

bool check_missing(const Signature& sig, const BoundArguments& bound) {
  const char* missing[16];
  int n = 0;
  for (int i = 0; i < sig.required; ++i) {
    if (bound[i] == nullptr && n < 16) missing[n++] = sig.names[i];
  }
  if (n == 0) return true;
  std::string names = join_names(missing, n);
  PyErr_Format(PyExc_TypeError, "%s missing %d required positional %s: %s", sig.callable, n,
               n == 1 ? "argument" : "arguments", names.c_str());
  return false;
}

// Re-raises an exact TypeError as "argument '{param}': {message}", keeping
// its __cause__; any other exception stays as it is.
bool add_prefix(const char* param) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (type != PyExc_TypeError) {
    PyErr_Restore(type, value, traceback);
    return false;
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* cause = value ? PyException_GetCause(value) : nullptr;  // new reference or nullptr
  PyObject* text = value ? PyObject_Str(value) : nullptr;
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  if (text == nullptr) {
    Py_XDECREF(cause);
    return false;
  }
  PyObject* message = PyUnicode_FromFormat("argument '%s': %U", param, text);
  Py_DECREF(text);
  if (message == nullptr) {
    Py_XDECREF(cause);
    return false;
  }
  PyObject* replacement = PyObject_CallFunctionObjArgs(PyExc_TypeError, message, nullptr);
  Py_DECREF(message);
  if (replacement == nullptr) {
    Py_XDECREF(cause);
    return false;
  }
  if (cause != nullptr) PyException_SetCause(replacement, cause);  // steals cause
  PyErr_SetObject(PyExc_TypeError, replacement);
  Py_DECREF(replacement);
  return false;
}

// Raises the unprefixed type-mismatch TypeError, or what reading the type's
// name raised that ends the call.
void set_type_mismatch(PyObject* obj, const char* target) {
  if (obj == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", target);
    return;
  }
  PyObject* name = nullptr;
  if (!type_qualname(obj, &name)) return;
  if (name == nullptr) {
    PyErr_Format(PyExc_TypeError, "'<failed to extract type name>' object is not an instance of '%s'", target);
    return;
  }
  PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name, target);
  Py_DECREF(name);
}

bool text_of(PyObject* obj, std::string_view* out) {
  if (!PyUnicode_CheckExact(obj) && !PyUnicode_Check(obj)) {
    set_type_mismatch(obj, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);  // UnicodeEncodeError on a lone surrogate
  if (data == nullptr) return false;
  *out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

// True if obj is a numpy boolean scalar (type numpy.bool_ or numpy.bool).
// False with an error set when reading the type's names raised one that
// ends the call.
bool is_numpy_bool(PyObject* obj, bool* out) {
  *out = false;
  PyObject* module = nullptr;
  if (!type_text(obj, "__module__", &module)) return false;
  const bool from_numpy = module != nullptr && PyUnicode_CompareWithASCIIString(module, "numpy") == 0;
  Py_XDECREF(module);
  if (!from_numpy) return true;
  PyObject* name = nullptr;
  if (!type_text(obj, "__name__", &name)) return false;
  *out = name != nullptr && (PyUnicode_CompareWithASCIIString(name, "bool_") == 0 ||
                             PyUnicode_CompareWithASCIIString(name, "bool") == 0);
  Py_XDECREF(name);
  return true;
}

}  // namespace

bool bind_fast(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               BoundArguments* bound) {
  if (nargs > sig.count) return raise_surplus(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) bound->set(static_cast<int>(i), args[i]);
  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      if (!bind_keyword(sig, PyTuple_GetItem(kwnames, k), args[nargs + k], bound)) return false;
    }
  }
  return check_missing(sig, *bound);
}

bool bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, BoundArguments* bound) {
  Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (nargs > sig.count) return raise_surplus(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) bound->set(static_cast<int>(i), PyTuple_GetItem(args, i));
  if (kwargs != nullptr) {
    // Insertion order: the caller's order. Only a binding error runs caller
    // code (rendering an odd keyword name), and it ends the walk.
    Py_ssize_t pos = 0;
    PyObject *name, *value;
    while (PyDict_Next(kwargs, &pos, &name, &value)) {
      if (!bind_keyword(sig, name, value, bound)) return false;
    }
  }
  return check_missing(sig, *bound);
}

void raise_type_mismatch(PyObject* obj, const char* param, const char* target) {
  set_type_mismatch(obj, target);
  add_prefix(param);
}

bool convert_text(PyObject* obj, const char* param, std::string_view* out) {
  return text_of(obj, out) || add_prefix(param);
}

bool convert_bytes(PyObject* obj, const char* param, std::string_view* out) {
  if (!PyBytes_Check(obj)) {
    raise_type_mismatch(obj, param, "bytes");
    return false;
  }
  char* data = PyBytes_AsString(obj);
  if (data == nullptr) return false;
  *out = std::string_view(data, static_cast<std::size_t>(PyBytes_Size(obj)));
  return true;
}

TextList::~TextList() {
  for (std::size_t i = 0; i < size_; ++i) Py_DECREF(refs_[i]);
}

void TextList::grow(std::size_t capacity) {
  auto texts = std::make_unique<std::string_view[]>(capacity);
  auto refs = std::make_unique<PyObject*[]>(capacity);
  std::copy(texts_, texts_ + size_, texts.get());
  std::copy(refs_, refs_ + size_, refs.get());
  heap_texts_ = std::move(texts);
  heap_refs_ = std::move(refs);
  texts_ = heap_texts_.get();
  refs_ = heap_refs_.get();
  capacity_ = capacity;
}

void TextList::push(PyObject* ref, std::string_view text) {
  if (size_ == capacity_) {
    try {
      grow(capacity_ * 2);
    } catch (...) {
      Py_DECREF(ref);
      throw;
    }
  }
  refs_[size_] = ref;
  std::construct_at(texts_ + size_, text);
  ++size_;
}

bool convert_text_list(PyObject* obj, const char* param, TextList* out) {
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, kStrForList);
    return add_prefix(param);
  }
  // Appends one item (a new reference); false with an exception set when it
  // is not a str or cannot be encoded.
  auto take_item = [out](PyObject* item) {
    std::string_view text;
    if (!text_of(item, &text)) {
      Py_DECREF(item);
      return false;
    }
    out->push(item, text);
    return true;
  };
  try {
    // Lists and tuples are read by index: no iterator, no length guesswork.
    const bool is_list = PyList_CheckExact(obj), is_tuple = PyTuple_CheckExact(obj);
    if (is_list || is_tuple) {
      for (Py_ssize_t i = 0;; ++i) {
        Py_ssize_t n = is_list ? PyList_Size(obj) : PyTuple_Size(obj);  // a list may shrink meanwhile
        if (i >= n) return true;
        PyObject* item = is_list ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i);
        Py_INCREF(item);
        if (!take_item(item)) return add_prefix(param);
      }
    }
    if (!PySequence_Check(obj)) {
      raise_type_mismatch(obj, param, "Sequence");
      return false;
    }
    // The length only sizes the result in advance; a failure to report it,
    // or an absurd answer, changes nothing else.
    Py_ssize_t hint = PyObject_Length(obj);
    if (hint < 0) {
      if (!discard_error()) return false;
    } else if (static_cast<std::size_t>(hint) > out->capacity_) {
      out->grow(static_cast<std::size_t>(std::min(hint, kMaxReserve)));
    }
    PyObject* iter = PyObject_GetIter(obj);
    if (iter == nullptr) return add_prefix(param);
    while (PyObject* item = PyIter_Next(iter)) {
      if (!take_item(item)) {
        Py_DECREF(iter);
        return add_prefix(param);
      }
    }
    Py_DECREF(iter);
    if (PyErr_Occurred()) return add_prefix(param);
    return true;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return false;
  }
}

bool convert_bool(PyObject* obj, const char* param, bool* out) {
  if (obj == Py_True || obj == Py_False) {
    *out = obj == Py_True;
    return true;
  }
  bool numpy_bool = false;
  if (!is_numpy_bool(obj, &numpy_bool)) return false;
  if (!numpy_bool) {
    raise_type_mismatch(obj, param, "bool");
    return false;
  }
  auto to_bool = reinterpret_cast<inquiry>(PyType_GetSlot(Py_TYPE(obj), Py_nb_bool));
  if (to_bool == nullptr) {
    PyObject* name = nullptr;
    if (!type_qualname(obj, &name)) return false;
    if (name == nullptr) {
      PyErr_SetString(PyExc_TypeError,
                      "object of type '<failed to extract type name>' does not define a '__bool__' conversion");
    } else {
      PyErr_Format(PyExc_TypeError, "object of type '%U' does not define a '__bool__' conversion", name);
      Py_DECREF(name);
    }
    return add_prefix(param);
  }
  int truth = to_bool(obj);
  if (truth < 0) return add_prefix(param);
  *out = truth != 0;
  return true;
}

}  // namespace rz::py
