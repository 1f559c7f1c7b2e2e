// Included first in every C++ file of an ASan tree (cmake/Vglc.cmake).
//
// Debian's libLLVM is not built with ASan, but LLVM's headers poison and
// unpoison their arenas' memory whenever the including file is: an inline
// BumpPtrAllocator::Allocate compiled into our code poisons a whole new slab
// and unpoisons only its own piece, and the library's own inline copy then
// hands out the rest of that slab still poisoned (SlotIndexes entries, value
// numbers, saved strings). Every read of such memory from our code was a
// use-after-poison. The headers must describe the library they go with, so
// here they see an uninstrumented LLVM; ASan still watches every heap block
// and every object of our own.
#ifndef VGLC_CMAKE_UNINSTRUMENTEDLLVM_H
#define VGLC_CMAKE_UNINSTRUMENTEDLLVM_H

#include "llvm/Support/Compiler.h"

#undef LLVM_ADDRESS_SANITIZER_BUILD
#define LLVM_ADDRESS_SANITIZER_BUILD 0
#undef __asan_poison_memory_region
#undef __asan_unpoison_memory_region
#define __asan_poison_memory_region(p, size) ((void)(p), (void)(size))
#define __asan_unpoison_memory_region(p, size) ((void)(p), (void)(size))

#endif
