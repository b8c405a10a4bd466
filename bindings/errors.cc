#include "bindings/errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bindings/once.h"
#include "bindings/results.h"

namespace rz::py {
namespace {

constexpr const char kFaultDoc[] =
    "Raised when the native core called from Python meets an internal fault.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so\n"
    "it typically propagates all the way through the stack and ends the\n"
    "Python interpreter.";
constexpr const char kFaultWithoutText[] = "an internal fault occurred in the native core";

// Keeps the reference create_once stores and is not released here, so callers can borrow the
// class.
std::atomic<PyObject*> fault_class{nullptr};
std::mutex fault_mutex;

[[noreturn]] void abort_with_report() {
  std::fputs("redidod_izir: fatal: an internal fault could not be raised as an exception\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

PyObject* internal_fault_class() {
  return create_once(fault_class, fault_mutex, [] {
    return PyErr_NewExceptionWithDoc("native_runtime.InternalFault", kFaultDoc,
                                     PyExc_BaseException, nullptr);
  });
}

PyObject* raise_internal_fault(std::string_view message, const char* where) {
  std::string text = message.empty() ? std::string(kFaultWithoutText) : std::string(message);
  // Printed before the Python objects are made, so the report survives an abort below.
  std::fprintf(stderr, "redidod_izir: internal fault at %s: %s\n", where ? where : "an unknown place",
               text.c_str());
  std::fflush(stderr);
  PyObject* cls = internal_fault_class();
  if (cls == nullptr) abort_with_report();
  // "replace" turns invalid UTF-8 into U+FFFD, so a badly encoded message does not abort the
  // process.
  PyObject* arg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (arg == nullptr) abort_with_report();
  PyErr_SetObject(cls, arg);
  Py_DECREF(arg);
  return nullptr;
}

PyObject* raise_failure(PyObject* exc_type, const Failure& failure) {
  if (failure.kind == FailureKind::kInternal) return raise_internal_fault(failure.message, failure.where);
  // Stopped by the exception of a signal handler, which stands; without one
  // (a call that is not made again met EINTR) the message is raised.
  if (failure.kind == FailureKind::kInterrupted && PyErr_Occurred() != nullptr) return nullptr;
  PyObject* message = new_str(failure.message);
  if (message == nullptr) return nullptr;
  // A str value (not a tuple) makes the exception with exactly one argument.
  PyErr_SetObject(exc_type, message);
  Py_DECREF(message);
  return nullptr;
}

}  // namespace rz::py
