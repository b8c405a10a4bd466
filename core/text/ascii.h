// Character classes of ASCII text, independent of the locale.
//
// Thread safety: pure functions.
#ifndef RZ_CORE_TEXT_ASCII_H_
#define RZ_CORE_TEXT_ASCII_H_

namespace rz::text {

// '0' to '9'. Takes an int so that both char and unsigned char bytes (and
// the end-of-input marker -1) can be asked.
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace rz::text

#endif  // RZ_CORE_TEXT_ASCII_H_
