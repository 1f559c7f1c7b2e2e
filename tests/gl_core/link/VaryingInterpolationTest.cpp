//===- VaryingInterpolationTest.cpp - Linked fragment varyings -----------===//
//
// A linked fragment stage reads each varying through its register and then
// an interpolation (smooth, on the centre barycentric pair) or a flat load,
// at the varying location its node's slot gives, which the link may choose
// apart from the compile's input order.
//
//===----------------------------------------------------------------------===//
#include "InProcessLink.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <gtest/gtest.h>

#include <map>

using namespace vglc_test;
using namespace llvm;

namespace {

struct Varying {
  uint32_t Kind = 0, Slot = 0, First = 0, Mode = 0;
};

std::map<std::string, Varying> inputNodes(const Module &M) {
  std::map<std::string, Varying> Out;
  if (const NamedMDNode *L = M.getNamedMetadata(vgpu::contract::SymbolsInput))
    for (const MDNode *N : L->operands()) {
      vgpu::VGPUSymbolInfo I;
      vgpu::decodeSymbolInfo(N, I);
      if (!I.value)
        continue;
      Varying &V = Out[I.value->getName().str()];
      V.Kind = I.kind;
      V.Slot = uint32_t(I.layout & 0xFFFFF);
      V.First = uint32_t(I.layout >> 44) & 0xFF;
      V.Mode = uint32_t(I.layout >> 53) & 0xF;
    }
  return Out;
}

// The global a register read reads and its component, when V is one.
const GlobalVariable *readOf(const Value *V, uint64_t &Component) {
  if (auto *Ext = dyn_cast<SExtInst>(V))
    V = Ext->getOperand(0);
  auto *C = dyn_cast<CallInst>(V);
  const Function *F = C ? C->getCalledFunction() : nullptr;
  if (!F || !F->getName().starts_with("llvm.vgpu.global.") ||
      !F->getName().contains("get.reg"))
    return nullptr;
  Component = cast<ConstantInt>(C->getArgOperand(1))->getZExtValue();
  return dyn_cast<GlobalVariable>(C->getArgOperand(0)->stripPointerCasts());
}

TEST(VaryingInterpolation, LinkedFragmentInputsInterpolateAtTheirSlots) {
  // b takes location 0 and a location 3 in the link, while the fragment
  // compiles a first.
  InProcessLink S;
  ASSERT_TRUE(S.add(VGLC_STAGE_VERTEX,
                    "#version 300 es\nin vec4 p;\n"
                    "layout(location = 3) out vec2 a;\nlayout(location = 0) out vec4 b;\n"
                    "flat out int c;\n"
                    "void main() { a = p.xy; b = p; c = int(p.z); gl_Position = p; }\n"));
  ASSERT_TRUE(S.add(VGLC_STAGE_FRAGMENT,
                    "#version 300 es\nprecision highp float;\n"
                    "layout(location = 3) in vec2 a;\nlayout(location = 0) in vec4 b;\n"
                    "flat in int c;\nout vec4 o;\n"
                    "void main() { o = b + vec4(a, float(c), 1.0); }\n"));
  ASSERT_EQ(S.run(), 0u) << S.log();
  Module &M = S.module(1);
  ASSERT_EQ(verifyModuleText(M), "");
  std::map<std::string, Varying> Nodes = inputNodes(M);
  for (const char *Name : {"a", "b", "c"}) {
    ASSERT_TRUE(Nodes.count(Name)) << Name;
    const Varying &V = Nodes[Name];
    EXPECT_EQ(V.Kind, uint32_t(vgpu::contract::KindInterpolatedInput)) << Name;
    EXPECT_EQ(V.First, V.Slot & 0xFF) << Name;
    EXPECT_EQ(V.Mode, std::string(Name) == "c" ? 1u : 2u) << Name;
  }
  EXPECT_NE(Nodes["a"].Slot, Nodes["b"].Slot);

  std::map<std::string, unsigned> Interpolated, Flat;
  for (Instruction &I : instructions(*M.getFunction("main"))) {
    auto *Call = dyn_cast<CallInst>(&I);
    const Function *F = Call ? Call->getCalledFunction() : nullptr;
    if (!F)
      continue;
    bool Interp = F->getName().starts_with("llvm.vgpu.interpolate");
    bool Ldlv = F->getName().starts_with("llvm.vgpu.ldlv");
    if (!Interp && !Ldlv)
      continue;
    uint64_t Component = 0;
    const GlobalVariable *G = readOf(Call->getArgOperand(Interp ? 1 : 0), Component);
    ASSERT_TRUE(G) << F->getName().str();
    std::string Name = G->getName().str();
    ASSERT_TRUE(Nodes.count(Name)) << Name;
    uint64_t Location =
        cast<ConstantInt>(Call->getArgOperand(Interp ? 2 : 1))->getZExtValue();
    EXPECT_EQ(Location, Nodes[Name].Slot + Component) << Name;
    if (Interp) {
      // Smooth: mode code 1 on the centre pair.
      EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue(), 1u) << Name;
      ++Interpolated[Name];
    } else {
      ++Flat[Name];
    }
  }
  EXPECT_EQ(Interpolated["a"], 2u);
  EXPECT_EQ(Interpolated["b"], 4u);
  EXPECT_EQ(Flat["c"], 1u);
  EXPECT_EQ(Interpolated.count("c"), 0u);
  EXPECT_TRUE(M.getGlobalVariable("__vorx_BARY_Coordinate_center", true));
}

} // namespace
