// The output buffer of the lockfile writers: one block of memory
// (core/memory/block.h) grown by doubling and filled through a
// cursor, so that appending a byte is a compare and a store rather than a
// library call. Allocation failure throws std::bad_alloc.
//
// Thread safety: owned by one writer at a time.
#ifndef RZ_CORE_MEMORY_OUTPUT_BUFFER_H_
#define RZ_CORE_MEMORY_OUTPUT_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "core/compiler.h"
#include "core/memory/block.h"
#include "core/memory/owned_text.h"

namespace rz::memory {

class OutputBuffer {
 public:
  // `capacity_hint` is the expected final size; the buffer grows past it
  // by doubling when needed.
  explicit OutputBuffer(std::size_t capacity_hint = 0) {
    const std::size_t size = std::max<std::size_t>(capacity_hint, 64);
    begin_ = block_allocate(size);
    if (begin_ == nullptr) throw std::bad_alloc();
    cur_ = begin_;
    end_ = begin_ + block_capacity(size);
  }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() { block_free(begin_); }

  // Makes room for `n` more bytes, after which the unchecked writes may
  // fill them.
  RZ_ALWAYS_INLINE void reserve_more(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
  }
  RZ_ALWAYS_INLINE void put_unchecked(char c) { *cur_++ = c; }
  RZ_ALWAYS_INLINE void put_unchecked(std::string_view s) {
    std::memcpy(cur_, s.data(), s.size());
    cur_ += s.size();
  }

  RZ_ALWAYS_INLINE void put(char c) {
    reserve_more(1);
    *cur_++ = c;
  }
  RZ_ALWAYS_INLINE void put(std::string_view s) {
    reserve_more(s.size());
    put_unchecked(s);
  }

  // Writes the first `n` bytes of `padded`, which has kPadded readable
  // bytes (n at most kPadded), with one fixed-size move.
  static constexpr std::size_t kPadded = 32;
  RZ_ALWAYS_INLINE void put_padded(const char* padded, std::size_t n) {
    reserve_more(kPadded);
    std::memcpy(cur_, padded, kPadded);
    cur_ += n;
  }

  // Direct access for bulk writers: the cursor, and moving it past bytes
  // written there (within room made by reserve_more).
  char* cursor() { return cur_; }
  RZ_ALWAYS_INLINE void advance(std::size_t n) { cur_ += n; }

  std::size_t size() const { return static_cast<std::size_t>(cur_ - begin_); }
  std::string_view view() const { return {begin_, size()}; }
  // Drops what was written after the first `size` bytes.
  void truncate(std::size_t size) { cur_ = begin_ + size; }

  // The text written so far; the buffer is empty afterwards.
  OwnedText take() {
    OwnedText text(begin_, size(), static_cast<std::size_t>(end_ - begin_));
    begin_ = cur_ = end_ = nullptr;
    return text;
  }

 private:
  [[gnu::noinline]] void grow(std::size_t n) {
    const std::size_t used = size();
    const std::size_t capacity = static_cast<std::size_t>(end_ - begin_);
    const std::size_t size = std::max(2 * capacity, used + n);
    char* moved = begin_ == nullptr ? block_allocate(size) : block_resize(begin_, size);
    if (moved == nullptr) throw std::bad_alloc();
    begin_ = moved;
    cur_ = moved + used;
    end_ = moved + block_capacity(size);
  }

  char* begin_;
  char* cur_;
  char* end_;
};

}  // namespace rz::memory

#endif  // RZ_CORE_MEMORY_OUTPUT_BUFFER_H_
