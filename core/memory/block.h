// Memory for whole texts (a file's contents, a written lockfile), from
// malloc. Memory that the process has already touched is what makes a
// repeated call cheap: the allocator hands a freed block of a few megabytes
// back to the next call of the same size, whereas a fresh mapping costs a
// page fault and a zeroed page per 4 KiB on every call (more than reading
// the text). Blocks beyond the allocator's mapping threshold are mapped by
// it and grown by it with mremap.
//
// Thread safety: plain functions.
#ifndef RZ_CORE_MEMORY_BLOCK_H_
#define RZ_CORE_MEMORY_BLOCK_H_

#include <cstddef>

namespace rz::memory {

// The capacity actually provided for a request of `size` bytes.
std::size_t block_capacity(std::size_t size);

// A block of block_capacity(size) bytes, or nullptr.
char* block_allocate(std::size_t size);

// Grows or shrinks block `p` to block_capacity(size) bytes, keeping its
// bytes up to the smaller of the two capacities. Returns nullptr (and
// leaves the block as it was) on failure.
char* block_resize(char* p, std::size_t size);

// Frees block `p` (nullptr is allowed).
void block_free(char* p);

}  // namespace rz::memory

#endif  // RZ_CORE_MEMORY_BLOCK_H_
