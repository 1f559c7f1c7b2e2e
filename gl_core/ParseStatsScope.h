//===- ParseStatsScope.h - The statistics record of one parse ---*- C++ -*-===//
//
// A parse makes the compiler's statistics record current in its LLVM
// context's slot for as long as it runs, and times itself into that record
// when it asks to (a shader kept as its syntax tree is timed later, when it
// is compiled from it).
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_PARSESTATSSCOPE_H
#define GL_CORE_PARSESTATSSCOPE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/Compiler.h"
#include "gl_core/Utils.h"

#include "llvm/VGPU/VGPUContextState.h"

#include <cstdint>

namespace vglc {

class ParseStatsScope {
public:
  explicit ParseStatsScope(const Compiler &C)
      : Stats(C.getStatsRecord()),
        Slot(*C.getLLVMContext(), vgpu::SlotCompileStats,
             reinterpret_cast<uintptr_t>(Stats)) {
    if (Stats)
      startStopwatch(&Start);
  }
  ParseStatsScope(const ParseStatsScope &) = delete;
  ParseStatsScope &operator=(const ParseStatsScope &) = delete;

  // Adds the time since the parse started to the record, if there is one.
  void addElapsed() {
    if (Stats)
      addStopwatchTime(Start, Stats);
  }

private:
  void *Stats;
  vgpu::SlotScope Slot;
  uint64_t Start = 0;
};

} // namespace vglc

#endif // GL_CORE_PARSESTATSSCOPE_H
