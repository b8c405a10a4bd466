// Integrity strings: known digests, the exact mismatch message, and the
// whole-string comparison.
#include <string>
#include <string_view>

#include "core/integrity/integrity.h"
#include "tests/cpp/check.h"

namespace {

// FIPS 180-4 SHA-512 of "abc" and of the empty message, in padded Base64.
constexpr std::string_view kAbc =
    "sha512-3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";
constexpr std::string_view kEmpty =
    "sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";

}  // namespace

TEST(KnownDigests) {
  auto abc = rz::integrity::compute_integrity("abc");
  CHECK(abc.ok());
  if (abc.ok()) CHECK_EQ(abc.value(), std::string(kAbc));
  auto empty = rz::integrity::compute_integrity("");
  CHECK(empty.ok());
  if (empty.ok()) {
    CHECK_EQ(empty.value(), std::string(kEmpty));
    // The length is fixed: 7 characters of "sha512-" and 88 of padded Base64 for the 64 digest
    // bytes, 95 in all.
    CHECK_EQ(empty.value().size(), rz::integrity::kIntegrityLength);
  }
}

TEST(MatchReturnsComputedString) {
  auto r = rz::integrity::verify_integrity("abc", kAbc);
  CHECK(r.ok());
  if (r.ok()) CHECK_EQ(r.value(), std::string(kAbc));
}

TEST(MismatchesCarryBothStrings) {
  const std::string abc(kAbc);
  // The comparison forgives no missing padding, added white space, other letter case, other
  // algorithm name or second digest. In two rows substr(7) cuts off "sha512-", so that only the
  // prefix differs.
  const std::string expected_texts[] = {
      "",
      abc.substr(0, abc.size() - 2),  // unpadded
      abc + "\n",
      " " + abc,
      "SHA512-" + abc.substr(7),
      "sha384-" + abc.substr(7),
      std::string(kEmpty),
      abc + " " + abc,
  };
  for (const std::string& expected : expected_texts) {
    auto r = rz::integrity::verify_integrity("abc", expected);
    CHECK(!r.ok());
    if (r.ok()) continue;
    CHECK(r.failure().kind == rz::FailureKind::kIntegrityMismatch);
    // The expected text goes into the message unchanged, so an empty one gives "expected , got "
    // and the digest.
    CHECK_EQ(r.failure().message, "SHA-512 mismatch: expected " + expected + ", got " + abc);
  }
}

TEST(DataWithNulBytes) {
  // The length 3 is explicit because a string built from the literal alone would stop at the NUL
  // and equal "a", the very input it is compared with.
  const std::string data("a\0b", 3);
  auto with_nul = rz::integrity::compute_integrity(data);
  auto without = rz::integrity::compute_integrity("a");
  CHECK(with_nul.ok() && without.ok());
  if (with_nul.ok() && without.ok()) CHECK(with_nul.value() != without.value());
}

int main() { return RUN_ALL_TESTS(); }
