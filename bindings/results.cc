/*
 * Turns texts into a Python list allocated at full size and filled in order; if one str cannot be
 * made, the partial list is released.
 */
#include "bindings/results.h"

namespace rz::py {

PyObject* new_str_list(std::span<const std::string> texts) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
  if (list == nullptr) return nullptr;
  Py_ssize_t i = 0;
  for (const std::string& text : texts) {
    PyObject* item = new_str(text);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SetItem(list, i++, item);  // steals the reference
  }
  return list;
}

}  // namespace rz::py
