// Failure values: what an operation returns instead of its result when it
// cannot produce one. A failure carries its kind and the exact message that
// the caller will see; the module boundary chooses the exception class per
// function and raises the message as the only argument.
//
// Internal faults (states that valid input cannot produce) are failures of
// kind kInternal; they also record where in the native code they arose.
//
// Thread safety: plain values; no shared state.
#ifndef RZ_CORE_FAILURE_H_
#define RZ_CORE_FAILURE_H_

#include <string>
#include <utility>
#include <variant>

namespace rz {

enum class FailureKind : unsigned char {
  kLockfileParse,       // JSON syntax or schema problem
  kIo,                  // operating-system error, reader message or limit
  kIntegrityMismatch,   // computed integrity differs from the expected one
  kAbsolutePath,        // archive member path leaves the destination (absolute)
  kPathTraversal,       // archive member path holds a ".." piece
  kSymlink,             // archive member is a hard or symbolic link
  kPermissionDenied,    // a request beyond the permission budget
  kInterrupted,         // a signal interrupted a system call and the caller's check stopped it (core/interrupt.h)
  kInternal,            // internal fault
};

struct Failure {
  FailureKind kind;
  std::string message;
  const char* where = nullptr;  // source location, set for internal faults
};

#define RZ_STRINGIFY_DETAIL(x) #x
#define RZ_STRINGIFY(x) RZ_STRINGIFY_DETAIL(x)
// Makes the failure value of an internal fault at the current source line.
#define RZ_INTERNAL_FAULT(msg) \
  (::rz::Failure{::rz::FailureKind::kInternal, (msg), __FILE__ ":" RZ_STRINGIFY(__LINE__)})

// The result of an operation: a value of type T or a Failure.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }
  Failure&& take_failure() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Failure> v_;
};

// The outcome of an operation that has no result value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)), ok_(false) {}  // NOLINT

  static Status Ok() { return Status(); }
  bool ok() const { return ok_; }
  const Failure& failure() const { return failure_; }
  Failure&& take_failure() { return std::move(failure_); }

 private:
  Failure failure_{FailureKind::kInternal, {}};
  bool ok_ = true;
};

}  // namespace rz

#endif  // RZ_CORE_FAILURE_H_
