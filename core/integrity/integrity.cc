// SHA-512 through EVP with a digest fetched once, Base64 through
// EVP_EncodeBlock (standard alphabet, "=" padding, no line breaks).
#include "core/integrity/integrity.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace rz::integrity {
namespace {

constexpr std::size_t kDigestSize = 64;
constexpr std::size_t kBase64Size = 88;  // 4 * ceil(64 / 3)

// The fetched SHA-512 implementation, or nullptr if the library has none.
// Kept for the life of the process.
const EVP_MD* sha512() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return md;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// `what`, followed by libcrypto's own reason for its latest failure when it
// gave one. The calling thread's error queue is left empty.
std::string with_libcrypto_reason(std::string_view what) {
  std::string message(what);
  if (const unsigned long code = ERR_peek_last_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message.append(": ").append(reason);
  }
  ERR_clear_error();
  return message;
}

constexpr std::string_view kMismatchExpected = "SHA-512 mismatch: expected ";
constexpr std::string_view kMismatchGot = ", got ";

}  // namespace

Result<std::string> compute_integrity(std::string_view data) {
  const EVP_MD* md = sha512();
  if (md == nullptr) return RZ_INTERNAL_FAULT(with_libcrypto_reason("SHA-512 is not available from libcrypto"));
  DigestContext ctx(EVP_MD_CTX_new());
  if (!ctx) return RZ_INTERNAL_FAULT(with_libcrypto_reason("cannot create a digest context"));
  unsigned char digest[kDigestSize];
  unsigned int digest_size = 0;
  if (EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &digest_size) != 1 || digest_size != kDigestSize) {
    return RZ_INTERNAL_FAULT(with_libcrypto_reason("SHA-512 digest failed"));
  }
  std::string out(kIntegrityLength, '\0');
  out.replace(0, kPrefix.size(), kPrefix);
  unsigned char text[kBase64Size + 1];  // EVP_EncodeBlock adds a NUL
  const int written = EVP_EncodeBlock(text, digest, static_cast<int>(kDigestSize));
  if (written != static_cast<int>(kBase64Size)) return RZ_INTERNAL_FAULT("Base64 encoding failed");
  out.replace(kPrefix.size(), kBase64Size, reinterpret_cast<const char*>(text), kBase64Size);
  return out;
}

Result<std::string> verify_integrity(std::string_view data, std::string_view expected) {
  Result<std::string> computed = compute_integrity(data);
  if (!computed.ok()) return computed;
  if (computed.value() == expected) return computed;
  std::string message;
  message.reserve(kMismatchExpected.size() + expected.size() + kMismatchGot.size() + kIntegrityLength);
  message.append(kMismatchExpected).append(expected).append(kMismatchGot).append(computed.value());
  return Failure{FailureKind::kIntegrityMismatch, std::move(message)};
}

}  // namespace rz::integrity
