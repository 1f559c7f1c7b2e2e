//===- ParserTarget.cpp - Fuzz target: preprocessor and grammars ---------===//
//
// The shader text goes through the preprocessor and the scanner and parser
// of its version's grammar (ESSL 1.00 below version 300, ESSL 3.x from it),
// set up, run and torn down as one compile is, over a parse context that
// checks syntax only.
//
// Every input runs in a fresh pool, so one input's state cannot hide in the
// next. A fatal error (an assertion of the front end) is a finding: bad text
// must end in error lines.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "FuzzTargets.h"
#include "ShaderText.h"
#include "SourceParse.h"

#include "gl_parser/MachineIndependent/PoolAlloc.h"

#include "llvm/VGPU/VGPUAssert.h"

#include <string>

using namespace vglc_fuzz;

int vglc_fuzz::runPreprocessorAndParser(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  ShaderText Text(Data, Size);
  vglc_test::SourceUnit U;
  U.Strings = Text.strings;
  U.Version = Text.version;
  U.Stage = Text.parseStage();
  U.Preamble = Text.selector & SelPreamble;
  createThreadPool();
  try {
    vglc_test::parseUnitSyntax(U);
  } catch (const vgpu::FatalError &E) {
    fail("parser", std::string("fatal error: ") + E.what());
  }
  destroyThreadPool();
  return 0;
}
