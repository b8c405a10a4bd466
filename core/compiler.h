// Compiler hints shared by the hot paths of the readers and writers.
//
// Thread safety: macros only.
#ifndef RZ_CORE_COMPILER_H_
#define RZ_CORE_COMPILER_H_

// A small step of a hot loop that must be inlined even where the compiler's
// size heuristics would decline.
#define RZ_ALWAYS_INLINE inline __attribute__((always_inline))

// The same for a lambda, written after its parameter list.
#define RZ_INLINE_LAMBDA __attribute__((always_inline))

#endif  // RZ_CORE_COMPILER_H_
