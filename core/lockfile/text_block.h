// Memory for whole texts (a file's contents, a written lockfile): blocks of
// a megabyte or more are mapped straight from the system, with transparent
// huge pages requested where the system offers them on request, and grown
// in place with mremap; smaller blocks come from malloc. Fresh memory costs
// a page fault per page touched, which for a text of some megabytes
// otherwise costs more than reading it.
//
// A block is identified by its pointer and its capacity; the capacity tells
// which kind it is, so the same capacity must be passed back.
//
// Thread safety: plain functions.
#ifndef RZ_CORE_LOCKFILE_TEXT_BLOCK_H_
#define RZ_CORE_LOCKFILE_TEXT_BLOCK_H_

#include <cstddef>

namespace rz::lockfile {

// The capacity actually provided for a request of `size` bytes (rounded up
// to whole pages for mapped blocks).
std::size_t block_capacity(std::size_t size);

// A block of block_capacity(size) bytes, or nullptr.
char* block_allocate(std::size_t size);

// Grows or shrinks block `p` of `capacity` bytes to block_capacity(size)
// bytes, keeping the first min(used, size) bytes. Returns nullptr (and
// leaves the block as it was) on failure.
char* block_resize(char* p, std::size_t capacity, std::size_t used, std::size_t size);

void block_free(char* p, std::size_t capacity);

}  // namespace rz::lockfile

#endif  // RZ_CORE_LOCKFILE_TEXT_BLOCK_H_
