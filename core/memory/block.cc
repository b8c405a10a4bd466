/*
 * Thin wrappers over malloc, in which a zero size becomes one byte, so realloc is never asked for
 * zero bytes.
 */
#include "core/memory/block.h"

#include <cstdlib>

namespace rz::memory {

std::size_t block_capacity(std::size_t size) { return size == 0 ? 1 : size; }

char* block_allocate(std::size_t size) { return static_cast<char*>(std::malloc(block_capacity(size))); }

char* block_resize(char* p, std::size_t size) { return static_cast<char*>(std::realloc(p, block_capacity(size))); }

void block_free(char* p) { std::free(p); }

}  // namespace rz::memory
