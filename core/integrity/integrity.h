// Integrity strings: "sha512-" followed by the padded standard Base64 of
// the SHA-512 digest of a byte string (95 ASCII characters), and the check
// of bytes against an expected string by whole-string comparison.
//
// The digest comes from OpenSSL's libcrypto; the SHA-512 implementation is
// fetched once per process and reused. The input is hashed where it lies,
// in one pass.
//
// Thread safety: safe to call from several threads; the one-time fetch is
// a function-local static.
#ifndef RZ_CORE_INTEGRITY_INTEGRITY_H_
#define RZ_CORE_INTEGRITY_INTEGRITY_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace rz::integrity {

inline constexpr std::string_view kPrefix = "sha512-";
inline constexpr std::size_t kIntegrityLength = 95;  // prefix + 88 Base64 characters

// The integrity string of `data`. Fails only on an internal fault of the
// digest library.
Result<std::string> compute_integrity(std::string_view data);

// The integrity string of `data` when it equals `expected` character for
// character; otherwise a kIntegrityMismatch failure
// "SHA-512 mismatch: expected {expected}, got {computed}".
Result<std::string> verify_integrity(std::string_view data, std::string_view expected);

}  // namespace rz::integrity

#endif  // RZ_CORE_INTEGRITY_INTEGRITY_H_
