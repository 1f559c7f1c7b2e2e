//===- BareCompiler.h - A compiler object without a front end ---*- C++ -*-===//
//
// For the tests of the language-independent steps of gl_core's Compiler.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_COMMON_BARECOMPILER_H
#define VGLC_TESTS_COMMON_BARECOMPILER_H

#include "gl_core/Compiler.h"

#include <cstring>

namespace vglc_test {

// A compiler without a front end: the base steps only.
class BareCompiler : public vglc::Compiler {
public:
  using vglc::Compiler::Compiler;
  unsigned parse(VGLC_SRCSHADER *, bool) override { return 0; }
  void getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) override {
    for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      Counts[K] = 0;
    ++CountCalls;
  }
  // Replaces the object code with a copy of Data.
  void setObject(const uint8_t *Data, uint32_t Size) {
    delete[] ObjectCode;
    ObjectCode = new uint8_t[Size ? Size : 1];
    std::memcpy(ObjectCode, Data, Size);
    ObjectCodeSize = Size;
  }
  unsigned CountCalls = 0;
};

} // namespace vglc_test

#endif // VGLC_TESTS_COMMON_BARECOMPILER_H
