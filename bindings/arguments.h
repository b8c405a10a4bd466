// Binding of call arguments to parameters and the five argument conversions
// (text, bytes, list of texts, truth value; the permission-set conversion
// lives with its class in classes.h), with the boundary's exact
// TypeError messages.
//
// Every function here returns false with a Python exception set on failure.
// A TypeError raised by a conversion is re-raised as
// "argument '{param}': {message}", keeping the original's __cause__; any
// other exception (UnicodeEncodeError, an error raised while iterating)
// passes through unchanged.
//
// Thread safety: called with the interpreter lock held.
#ifndef RZ_BINDINGS_ARGUMENTS_H_
#define RZ_BINDINGS_ARGUMENTS_H_

#include <memory>
#include <span>
#include <string_view>

#include "bindings/python.h"

namespace rz::py {

// Static description of a callable's parameters.
struct Signature {
  const char* callable;        // "resolve_version()" or "Permissions.__new__()"
  const char* const* names;    // parameter names, in order
  int count;                   // number of parameters
  int required;                // the first `required` parameters have no default
};

// The most parameters a callable of the module has.
inline constexpr int kMaxParameters = 4;

// The arguments of one call, bound to the parameters: a strong reference to
// each (nullptr where a parameter with a default was not passed), released
// when the call ends. Conversions run caller code (a sequence's __iter__ or
// __len__, a type's __qualname__) that may clear the call's keyword dict or
// drop the caller's own references; the call's references keep every
// argument, and every view into one, alive until the call is over.
class BoundArguments {
 public:
  BoundArguments() = default;
  BoundArguments(const BoundArguments&) = delete;
  BoundArguments& operator=(const BoundArguments&) = delete;
  ~BoundArguments() {
    for (PyObject* item : items_) Py_XDECREF(item);
  }

  PyObject* operator[](int i) const { return items_[i]; }
  // Binds parameter i to `value`, taking a reference of its own.
  void set(int i, PyObject* value) { items_[i] = Py_NewRef(value); }

 private:
  PyObject* items_[kMaxParameters] = {};
};

// Binds a vectorcall (positional array plus keyword names).
bool bind_fast(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames, BoundArguments* bound);

// Binds a tuple-and-dict call (type constructors).
bool bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, BoundArguments* bound);

// Text: a str (or subclass) as a view of its UTF-8 text. The view stays valid
// while the str is alive; the bound arguments are alive for the whole call.
bool convert_text(PyObject* obj, const char* param, std::string_view* out);

// Bytes: a bytes object (or subclass) read in place.
bool convert_bytes(PyObject* obj, const char* param, std::string_view* out);

// List of texts: any sequence except a str, iterated in order, each item a
// str. Holds a reference to every item so that the views stay valid; up to
// kInline items live inside the object, so short lists cost no allocation.
class TextList {
 public:
  static constexpr std::size_t kInline = 32;

  TextList() = default;
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;
  ~TextList();

  std::span<const std::string_view> texts() const { return {texts_, size_}; }
  std::size_t size() const { return size_; }

 private:
  friend bool convert_text_list(PyObject* obj, const char* param, TextList* out);
  // Takes ownership of `ref` (also when growing fails with std::bad_alloc).
  void push(PyObject* ref, std::string_view text);
  void grow(std::size_t capacity);

  // Room for kInline views, left uninitialised until used.
  union InlineTexts {
    InlineTexts() {}
    std::string_view items[kInline];
  };

  std::string_view* texts_ = inline_texts_.items;
  PyObject** refs_ = inline_refs_;  // owned references to the items
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
  std::unique_ptr<std::string_view[]> heap_texts_;
  std::unique_ptr<PyObject*[]> heap_refs_;
  InlineTexts inline_texts_;
  PyObject* inline_refs_[kInline];
};
bool convert_text_list(PyObject* obj, const char* param, TextList* out);

// Truth value: True or False, or a numpy boolean scalar through its __bool__.
bool convert_bool(PyObject* obj, const char* param, bool* out);

// Sets TypeError "'{type}' object is not an instance of '{target}'" (or the
// None form) behind the argument prefix.
void raise_type_mismatch(PyObject* obj, const char* param, const char* target);

}  // namespace rz::py

#endif  // RZ_BINDINGS_ARGUMENTS_H_
