// Results to new Python objects.
//
// Thread safety: called with the interpreter lock held.
#ifndef RZ_BINDINGS_RESULTS_H_
#define RZ_BINDINGS_RESULTS_H_

#include <span>
#include <string>
#include <string_view>

#include "bindings/python.h"

namespace rz::py {

// A new str from UTF-8 text.
inline PyObject* new_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// A new list of new str objects, in order.
PyObject* new_str_list(std::span<const std::string> texts);

}  // namespace rz::py

#endif  // RZ_BINDINGS_RESULTS_H_
