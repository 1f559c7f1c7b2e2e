//===- AsmTarget.cpp - Fuzz target: GPU assembly text ---------------------===//
//
// The bytes as an assembly file for vgpu-mc's parser: assembled for the
// default chip, every instruction it accepts printed again. What the
// parser reports names a line of the file. (Some refusals, such as address
// operands, carry no message.)
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"
#include "VGPUMCTestSupport.h"

#include <algorithm>
#include <string>

using namespace vglc_fuzz;

int vglc_fuzz::runAssemblerText(const uint8_t *Data, size_t Size) {
  static vgpu_test::MCFixture *Fixture = new vgpu_test::MCFixture();
  std::string Text(reinterpret_cast<const char *>(Data), Size);
  vgpu_test::MCFixture::Assembled R = Fixture->assemble(Text);
  size_t Lines = size_t(std::count(Text.begin(), Text.end(), '\n')) + 1;
  for (const std::string &E : R.Errors)
    if (std::stoul(E) == 0 || std::stoul(E) > Lines)
      fail("asm", "a message outside the file: " + E);
  for (const llvm::MCInst &I : R.Insts)
    Fixture->print(I);
  return 0;
}
