// Subgroup invocation masks, run on the host for every supported subgroup
// size and invocation: Eq, Lt and Ge words against plain C++, the base
// words kept above the size, and the refused sizes.
#include "llvm/VGPU/VGPUCommon.h"

#include "IRGenFixture.h"
#include "IRGenTestSupport.h"
#include "JitHarness.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <array>

using namespace llvm;

namespace vglc_test {

class IRGenSubgroupMask : public IRGenFixture {
protected:
  JitHarness Jit;
};

namespace {
using Mask = std::array<uint32_t, 4>;
bool bit(const Mask &M, unsigned N) { return (M[N / 32] >> (N % 32)) & 1; }
} // namespace

TEST_F(IRGenSubgroupMask, EveryWordForEverySizeAndInvocation) {
  for (unsigned Size : {16u, 32u, 64u, 128u}) {
    SCOPED_TRACE(Size);
    LLVMIRGen &G = generator(5);
    Function *F = openFunction(G, "masks" + std::to_string(Size),
                               {G.i32Ty, G.v4i32Ty});
    Value *I = F->getArg(0), *Base = F->getArg(1);
    Value *Eq = G.emitSubgroupEqMask(I, Size, Base, nullptr);
    Value *Lt = G.emitSubgroupLtMask(I, Size, Base, nullptr);
    Value *Ge = G.emitSubgroupGeMask(I, Size, Base, nullptr);
    JitKernel K = Jit.compile(*F, {Eq, Lt, Ge});
    ASSERT_TRUE(K.valid());
    const Mask B = {0xA0A0A0A0u, 0x0B0B0B0Bu, 0xC0C0C0C0u, 0x0D0D0D0Du};
    unsigned Words = (Size + 31) / 32;
    for (unsigned Inv = 0; Inv < Size; ++Inv) {
      SCOPED_TRACE(Inv);
      std::vector<uint64_t> O = K.run({Inv, B[0], B[1], B[2], B[3]});
      Mask E, L, Gm;
      for (unsigned W = 0; W < 4; ++W) {
        E[W] = uint32_t(O[W]);
        L[W] = uint32_t(O[4 + W]);
        Gm[W] = uint32_t(O[8 + W]);
      }
      for (unsigned W = 0; W < 4; ++W)
        EXPECT_EQ(E[W], W == Inv / 32 ? 1u << (Inv % 32) : B[W]) << W;
      // Words below the invocation's word are full, its word partial, the
      // words after it (up to the size) come from the base; Ge complements
      // Lt inside the size.
      for (unsigned N = 0; N < Size; ++N) {
        bool Want = N / 32 == Inv / 32 ? N < Inv
                    : N / 32 < Inv / 32 ? true
                                        : bool((B[N / 32] >> (N % 32)) & 1);
        EXPECT_EQ(bit(L, N), Want) << N;
        EXPECT_EQ(bit(Gm, N), !Want) << N;
      }
      // Above the size: Lt keeps the base, Ge is zero.
      for (unsigned W = Words; W < 4; ++W) {
        EXPECT_EQ(L[W], B[W]);
        EXPECT_EQ(Gm[W], 0u);
      }
      if (Size == 16) {
        EXPECT_EQ(Gm[0] >> 16, 0u);
      }
    }
  }
}

TEST_F(IRGenSubgroupMask, SizeSixtyFourAtInvocationForty) {
  LLVMIRGen &G = generator(5);
  openMain(G);
  Constant *Words[] = {ConstantInt::get(G.i32Ty, 7), ConstantInt::get(G.i32Ty, 8),
                       ConstantInt::get(G.i32Ty, 9), ConstantInt::get(G.i32Ty, 10)};
  Constant *Base = ConstantVector::get(Words);
  Value *I = ConstantInt::get(G.i32Ty, 40);
  auto *Lt = dyn_cast<Constant>(G.emitSubgroupLtMask(I, 64, Base, nullptr));
  auto *Ge = dyn_cast<Constant>(G.emitSubgroupGeMask(I, 64, Base, nullptr));
  ASSERT_TRUE(Lt && Ge); // constant operands fold
  auto Word = [](Constant *V, unsigned W) {
    return cast<ConstantInt>(V->getAggregateElement(W))->getZExtValue();
  };
  EXPECT_EQ(Word(Lt, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Word(Lt, 1), 255u);
  EXPECT_EQ(Word(Lt, 2), 9u);
  EXPECT_EQ(Word(Lt, 3), 10u);
  EXPECT_EQ(Word(Ge, 0), 0u);
  EXPECT_EQ(Word(Ge, 1), ~255u);
  EXPECT_EQ(Word(Ge, 2), 0u);
  for (unsigned Size : {0u, 8u, 48u, 256u})
    EXPECT_THROW(G.emitSubgroupLtMask(I, Size, Base, nullptr), vgpu::FatalError)
        << Size;
  EXPECT_THROW(G.emitSubgroupEqMask(I, 96, Base, nullptr), vgpu::FatalError);
}

} // namespace vglc_test
