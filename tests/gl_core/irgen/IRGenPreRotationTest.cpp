// Position pre-rotation: x and y through the 2x2 matrix, the remaining
// components unchanged, for four- and three-component positions (run on
// the host), and the stage epilogue applying it to gl_Position.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenOperatorTestSupport.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace vglc_test {

class IRGenPreRotation : public IRGenFixture {
protected:
  JitHarness Jit;
};

TEST_F(IRGenPreRotation, RotatesXYAndPassesTheRestThrough) {
  for (unsigned N : {4u, 3u}) {
    SCOPED_TRACE(N);
    LLVMIRGen &G = generator(0);
    auto *VT = FixedVectorType::get(G.floatTy, N);
    // rot(vecN p, m00, m01, m10, m11): column-major matrix.
    Function *F = openFunction(G, "rot" + std::to_string(N),
                               {VT, G.floatTy, G.floatTy, G.floatTy, G.floatTy});
    IROperand *M = matrixOperand(G, args(F, 1, 4), 2, 2);
    Instruction *Ret = F->getEntryBlock().getTerminator();
    Value *R = G.emitPositionPreRotation(F->getArg(0), M, Ret);
    ASSERT_EQ(R->getType(), VT);
    JitKernel K = Jit.compile(*F, {R});
    ASSERT_TRUE(K.valid());
    std::vector<double> In = {3.0, 5.0, 0.25};
    if (N == 4)
      In.push_back(2.0);
    // Columns (0, 1) and (-1, 0): a quarter turn.
    for (double V : {0.0, 1.0, -1.0, 0.0})
      In.push_back(V);
    std::vector<double> Out = K.call(In);
    ASSERT_EQ(Out.size(), N);
    EXPECT_EQ(Out[0], -5.0);
    EXPECT_EQ(Out[1], 3.0);
    EXPECT_EQ(Out[2], 0.25);
    if (N == 4) {
      EXPECT_EQ(Out[3], 2.0);
    }
    // No element past the position's own.
    for (Instruction &I : F->getEntryBlock())
      if (auto *E = dyn_cast<ExtractElementInst>(&I))
        if (auto *C = dyn_cast<ConstantInt>(E->getIndexOperand())) {
          EXPECT_LT(C->getZExtValue(), N);
        }
    if (N == 3)
      checkModule(*G.module, "IRGenPreRotation", "vec3",
                  "CHECK: extractelement <3 x float> %0, i32 0\n"
                  "CHECK: extractelement <3 x float> %0, i32 2\n"
                  "CHECK-NOT: extractelement <3 x float> %0, i32 3\n");
  }
}

TEST_F(IRGenPreRotation, TheVertexEpilogueRotatesGlPosition) {
  LLVMIRGen &G = generator(0);
  closedEntryMain(G);
  Symbol *Pos = interfaceSymbol(G, "gl_Position", 3, 81,
                                FixedVectorType::get(G.floatTy, 4));
  Value *C[4] = {G.oneF32, G.zeroF32, G.zeroF32, G.oneF32};
  IROperand *M = matrixOperand(G, {C[0], C[1], C[2], C[3]}, 2, 2);
  G.emitEntryPrologue({Pos}, M);
  // The value stored through the named pointer is rebuilt from the product.
  StoreInst *Final = nullptr;
  for (BasicBlock &BB : *G.currentFunction)
    for (Instruction &I : BB)
      if (auto *S = dyn_cast<StoreInst>(&I))
        if (isa<ConstantPointerNull>(S->getPointerOperand()))
          Final = S;
  ASSERT_TRUE(Final);
  EXPECT_TRUE(isa<InsertElementInst>(Final->getValueOperand()));
  checkModule(*G.module, "IRGenPreRotation", "vertex-epilogue",
              "CHECK: [[P:%.*]] = load <4 x float>, ptr @gl_Position\n"
              "CHECK: extractelement <4 x float> [[P]], i32 0\n"
              "CHECK: insertelement <4 x float> undef\n"
              "CHECK: store <4 x float> {{%.*}}, ptr addrspace({{[0-9]+}}) "
              "null\n");
}

} // namespace vglc_test
