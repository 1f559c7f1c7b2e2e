//===- VGPULiteralLoweringTest.cpp - Constants into the constant file -----===//
//
// Literal placement (which constants stay immediates, the literal globals,
// the register reads, running out of room), the stored constant-store
// count, constant-buffer promotion and kernel-argument promotion.
//
//===----------------------------------------------------------------------===//
#include "VGPUIRPassTestSupport.h"

#include "VGPULiteralLowering.h"

#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

const char Limits[] = "!vgpu.constant_store.limits = !{!900}\n"
                      "!900 = !{i32 192}\n";

struct Lowered {
  IRPassFixture F;
  std::unique_ptr<VGPULiteralLoweringPass> P;
  bool Changed = false, Reported = true;

  Lowered(const std::string &Body, unsigned Kind = 15, unsigned Lang = 1,
          const char *Triple = "mk4kv1-unknown-unknown")
      : F(Triple) {
    if (!F.parse(Body, Kind, Lang))
      return;
    P.reset(static_cast<VGPULiteralLoweringPass *>(
        createVGPULiteralLoweringPass(F.TM.get(), nullptr, 0, false)));
    std::string Before = F.text();
    Reported = P->runOnModule(*F.M);
    Changed = F.text() != Before;
  }
  GlobalVariable *global(StringRef Name) const {
    return F.M->getNamedGlobal(Name);
  }
  int64_t storedCount() const {
    NamedMDNode *N = F.M->getNamedMetadata("vgpu.constant_store.used");
    if (!N || N->getNumOperands() != 1)
      return -1;
    return mdconst::extract<ConstantInt>(N->getOperand(0)->getOperand(0))
        ->getSExtValue();
  }
};

// A module and a pass not yet run.
struct Once {
  IRPassFixture F;
  std::unique_ptr<VGPULiteralLoweringPass> P;
  Once(const std::string &Body, unsigned Kind = 15, unsigned Lang = 1) {
    if (!F.parse(Body, Kind, Lang))
      return;
    P.reset(static_cast<VGPULiteralLoweringPass *>(
        createVGPULiteralLoweringPass(F.TM.get(), nullptr, 0, false)));
  }
};

TEST(LiteralLoweringImmediates, FloatImmediateTable) {
  IRPassFixture F;
  const TargetLowering &TL = *F.TM->getTargetLowering();
  auto Half = [](uint16_t Bits) {
    return APFloat(APFloat::IEEEhalf(), APInt(16, Bits));
  };
  EXPECT_TRUE(TL.isFPImmLegal(APFloat(-2.0f), MVT::f32));
  EXPECT_TRUE(TL.isFPImmLegal(APFloat(0.5f), MVT::f32));
  EXPECT_TRUE(TL.isFPImmLegal(APFloat(1.44269504f), MVT::f32));
  EXPECT_FALSE(TL.isFPImmLegal(APFloat(3.0f), MVT::f32));
  EXPECT_FALSE(TL.isFPImmLegal(APFloat(0.25f), MVT::f32));
  // Both roundings of log2 e in half precision, and a negative one.
  EXPECT_TRUE(TL.isFPImmLegal(Half(0x3DC4), MVT::f16));
  EXPECT_TRUE(TL.isFPImmLegal(Half(0x3DC5), MVT::f16));
  EXPECT_TRUE(TL.isFPImmLegal(Half(0xC000), MVT::f16));
  EXPECT_FALSE(TL.isFPImmLegal(Half(0x4200), MVT::f16)); // 3.0
  EXPECT_FALSE(TL.isFPImmLegal(APFloat(2.0), MVT::f64));
}

TEST(LiteralLoweringPlacement, ImmediateOrConstantRegister) {
  struct Case {
    const char *Inst;    // uses %x (i32), %f (float), %c (i1), %p (ptr)
    const char *Global;  // the literal global made, or null for none
  } Cases[] = {
      {"%r = add i32 %x, 511", nullptr},
      {"%r = add i32 %x, 512", "intC0"},
      {"%r = add i32 %x, -512", nullptr},
      {"%r = and i32 %x, -1", nullptr},
      {"%r = and i32 %x, 1024", "intC0"},
      {"%r = lshr i32 %x, 1023", nullptr},
      {"%r = lshr i32 %x, -1", "intC0"},
      {"%r = icmp ult i32 %x, 1023", nullptr},
      {"%r = icmp ult i32 %x, 1100", "intC0"},
      {"%r = icmp slt i32 %x, -300", nullptr},
      {"%r = fmul float %f, 5.000000e-01", nullptr},
      {"%r = fmul float %f, 2.500000e-01", "fullC0"},
      {"%r = fadd float %f, -2.000000e+00", nullptr},
      {"%r = select i1 %c, float 5.000000e-01, float %f", "fullC0"},
      {"%r = select i1 true, float %f, float %f", nullptr},
      {"store float 3.000000e+00, ptr %p", nullptr},
      {"%r = add i64 0, 4096", nullptr},
      {"%r = add i8 %y, 100", nullptr},
  };
  for (const Case &C : Cases) {
    Lowered L(std::string("define void @main(i32 %x, float %f, i1 %c, ptr %p, "
                          "i8 %y) {\n  ") +
              C.Inst + "\n  ret void\n}\n" + Limits);
    ASSERT_TRUE(L.P) << C.Inst;
    ASSERT_TRUE(L.F.verified()) << C.Inst;
    std::string Text = L.F.text();
    if (!C.Global) {
      EXPECT_EQ(Text.find("reg_"), std::string::npos) << C.Inst << "\n" << Text;
      continue;
    }
    GlobalVariable *G = L.global(C.Global);
    ASSERT_TRUE(G) << C.Inst << "\n" << Text;
    EXPECT_EQ(G->getAddressSpace(), 2u);
    EXPECT_TRUE(G->isConstant());
    EXPECT_TRUE(G->hasInternalLinkage());
    expectChecks(Text, {std::string("%reg_") + C.Global + " = call",
                        std::string("@") + C.Global + ", i32 0, i32 1)",
                        std::string("%reg_") + C.Global},
                 C.Inst);
    // The legacy manager is told nothing changed; the module did.
    EXPECT_FALSE(L.Reported);
  }
}

TEST(LiteralLoweringPlacement, VectorsSharingAndPhis) {
  Lowered L(std::string(R"(
define void @main(<3 x float> %v, float %f, i1 %c) {
entry:
  %a = fadd <3 x float> %v, <float 3.0, float 5.0, float 6.0>
  %b = fadd float %f, 3.0
  %d = fsub float %f, 3.0
  br i1 %c, label %t, label %e
t:
  br label %e
e:
  %p = phi float [ 3.0, %entry ], [ %b, %t ]
  ret void
}
)") + Limits);
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified());
  // Three elements take four components and 16-byte alignment.
  GlobalVariable *V = L.global("fullC0");
  ASSERT_TRUE(V);
  EXPECT_EQ(V->getAlign()->value(), 16u);
  GlobalVariable *S = L.global("fullC4");
  ASSERT_TRUE(S) << L.F.text();
  EXPECT_FALSE(L.global("fullC5")) << "3.0 shares one global";
  // Every read lies at the entry's start, before its users.
  Function &Main = *L.F.M->getFunction("main");
  DominatorTree DT(Main);
  unsigned Reads = 0;
  for (Instruction &I : instructions(Main))
    if (I.getName().starts_with("reg_")) {
      ++Reads;
      EXPECT_EQ(I.getParent(), &Main.getEntryBlock());
      for (Use &U : I.uses())
        EXPECT_TRUE(DT.dominates(&I, U));
    }
  EXPECT_EQ(Reads, 3u);
  auto *Phi = cast<PHINode>(&*Main.back().begin());
  EXPECT_TRUE(Phi->getIncomingValue(0)->getName().starts_with("reg_fullC4"))
      << L.F.text();
}

// New reads go after the reads (and their "_trunc" casts) at the entry's
// start: an offset computed there ends that run, and so does a cast whose
// name was made unique. Each read is placed where a walk from the start
// would place it, though the walk is not made again.
TEST(LiteralLoweringPlacement, ReadsGoAfterTheRunAtTheEntrysStart) {
  Lowered L(std::string(R"(
define float @main(i32 %i, float %f, half %h) {
entry:
  %e = extractelement <4 x float> <float 1.0, float 2.0, float 3.0, float 7.0>, i32 %i
  %a = fadd float %e, 0x400A666660000000 ; 3.3
  %b = fadd half %h, 0xH3E66
  %c = fadd half %b, 0xH4B1F
  %d = fmul float %a, 0x401ECCCCC0000000
  %g = fadd float %d, 0x4022333340000000
  %x = fpext half %c to float
  %s = fadd float %g, %x
  ret float %s
}
)") + Limits);
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified()) << L.F.text();
  std::vector<std::string> Names;
  for (Instruction &I : L.F.M->getFunction("main")->getEntryBlock())
    if (I.hasName() && I.getName() != "e" && !isa<BinaryOperator>(I) &&
        !isa<FPExtInst>(I))
      Names.push_back(I.getName().str());
  // 3.3, then the first half widened and its cast; the second half's cast
  // is named "_trunc2" and ends the run: the reads of 7.7 and 9.1 (one per
  // use, the multiply-add's among them) go before it, all before the
  // extract's offset, which came first.
  std::vector<std::string> Want = {
      "reg_fullC4", "reg_fullC5",  "_trunc",     "reg_fullC6",
      "reg_fullC7", "reg_fullC73", "reg_fullC8", "reg_fullC84",
      "_trunc2",    "i1",          "reg_fullC0"};
  EXPECT_EQ(Names, Want) << L.F.text();
}

TEST(LiteralLoweringPlacement, ExtractOfAConstantVectorReadsAtAnOffset) {
  Lowered L(std::string(R"(
define float @main(i32 %i) {
  %e = extractelement <4 x float> <float 1.0, float 2.0, float 3.0, float 7.0>, i32 %i
  ret float %e
}
)") + Limits);
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified());
  expectChecks(L.F.text(), {"call i32 @llvm.vgpu.get.offset(i32 %i, i32 0)",
                            "@fullC0, i32 %", ", i32 1)",
                            "NOT:extractelement"},
               "extract");
}

TEST(LiteralLoweringPlacement, RoomRunningOutStopsTheFunction) {
  // Limit 4 x 10 - 4 = 36, reserved 32: two scalar literals fit.
  Lowered L(R"(
define void @main(float %f) {
  %a = fmul float %f, 3.0
  %b = fmul float %f, 5.0
  %c = fmul float %f, 6.0
  %d = fmul float %f, 3.0
  ret void
}
!vgpu.constant_store.limits = !{!0}
!0 = !{i32 10}
)");
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified());
  EXPECT_TRUE(L.P->ranOutOfRoom());
  expectChecks(L.F.text(), {"%a = fmul float %f, %reg_fullC0",
                            "%b = fmul float %f, %reg_fullC1",
                            "%c = fmul float %f, 6.0", "%d = fmul float %f, 3.0"},
               "room");
}

TEST(LiteralLoweringAccounting, StoredConstantStoreCount) {
  // Used from the reserved size alone (no function body rounds it): 0, 4,
  // 5, 6 give 1, 2, 2, 3, rounded twice as the driver reads it.
  for (auto [Reserved, Stored] : {std::pair{0, 1}, {4, 2}, {5, 2}, {6, 3}}) {
    Lowered L(std::string("declare void @main()\n") + Limits +
              "!vgpu.constant_store.reserved = !{!901}\n!901 = !{i32 " +
              std::to_string(Reserved) + "}\n");
    ASSERT_TRUE(L.P);
    EXPECT_EQ(L.storedCount(), Stored) << "reserved " << Reserved;
  }
  // Kinds 8 to 13 reserve 32 components: 9.
  for (unsigned Kind = 8; Kind <= 13; ++Kind) {
    Lowered L("define void @main() {\n  ret void\n}\n", Kind, 0);
    ASSERT_TRUE(L.P);
    EXPECT_EQ(L.storedCount(), 9) << "kind " << Kind;
  }
  // Kind 5, and any module under -no-ll: untouched, nothing stored.
  Lowered K5("define void @main(float %f) {\n  %a = fmul float %f, 3.0\n"
             "  ret void\n}\n",
             5, 0);
  ASSERT_TRUE(K5.P);
  EXPECT_FALSE(K5.Changed);
  EXPECT_EQ(K5.storedCount(), -1);
}

TEST(LiteralLoweringAccounting, LiteralCountsAreAddedAgainPerFunction) {
  // One literal in each of two functions: 32 reserved, +1 slot and +1 count
  // after the first; the second starts rounded to 48, +1 slot, +2 counts.
  Lowered L(std::string(R"(
define void @main(float %f) {
  %a = fmul float %f, 3.0
  ret void
}
define void @other(float %f) {
  %a = fmul float %f, 5.0
  ret void
}
)") + Limits);
  ASSERT_TRUE(L.P);
  EXPECT_EQ(L.P->getUsed(), 51);
  EXPECT_EQ(L.storedCount(), 14);
}

TEST(LiteralLoweringAccounting, EveryUseRecordsItsSymbol) {
  // One record per lowered use, in use order, across functions. A global
  // keeps the offset it was given unless that offset is 0, which counts as
  // none: with nothing reserved the first literal's next use takes a slot
  // of its own again.
  const std::string Body = R"(
define void @main(i32 %x) {
  %a = add i32 %x, 1000
  %b = add i32 %a, 1000
  %c = add i32 %b, 2000
  %d = add i32 %c, 1000
  ret void
}
define void @other(i32 %x) {
  %a = add i32 %x, 2000
  %b = add i32 %a, 1000
  %c = add i32 %b, 2000
  ret void
}
)";
  using Rec = std::pair<const char *, uint32_t>;
  struct Case {
    const char *Reserved;
    std::vector<Rec> Want;
  } Cases[] = {
      {"",
       {{"intC0", 32}, {"intC0", 32}, {"intC1", 33}, {"intC0", 32},
        {"intC1", 33}, {"intC0", 32}, {"intC1", 33}}},
      {"!vgpu.constant_store.reserved = !{!901}\n!901 = !{i32 0}\n",
       {{"intC0", 0}, {"intC0", 1}, {"intC1", 2}, {"intC0", 1},
        {"intC1", 2}, {"intC0", 1}, {"intC1", 2}}},
  };
  for (const Case &C : Cases) {
    Lowered L(Body + Limits + C.Reserved);
    ASSERT_TRUE(L.P);
    ASSERT_TRUE(L.F.verified());
    NamedMDNode *Syms = L.F.M->getNamedMetadata("vgpu.symbols.const");
    ASSERT_TRUE(Syms);
    ASSERT_EQ(Syms->getNumOperands(), C.Want.size()) << L.F.text();
    for (unsigned I = 0; I != C.Want.size(); ++I) {
      vgpu::VGPUSymbolInfo R;
      vgpu::decodeSymbolInfo(Syms->getOperand(I), R);
      ASSERT_TRUE(R.value) << I;
      EXPECT_EQ(R.value->getName(), C.Want[I].first) << C.Reserved << I;
      EXPECT_EQ(R.layout & 0xfffff, C.Want[I].second) << C.Reserved << I;
      EXPECT_EQ(R.layout >> 52 & 1, 1u) << I;
      EXPECT_EQ(R.field2, 1u) << I;
      // Records of one global at one offset are one node.
      for (unsigned K = 0; K != I; ++K) {
        if (C.Want[K] == C.Want[I]) {
          EXPECT_EQ(Syms->getOperand(K), Syms->getOperand(I)) << K << " " << I;
        }
      }
    }
  }
}

TEST(LiteralLoweringBadInput, RangeListWithoutBinningStops) {
  Once O(std::string("define void @main() {\n  ret void\n}\n") + Limits +
         "!vgpu.cb.scs = !{!902}\n!902 = !{i32 0, i32 1, i32 0, i32 4}\n");
  ASSERT_TRUE(O.P);
  try {
    O.P->lowerModule(*O.F.M);
    ADD_FAILURE() << "no fatal error";
  } catch (const vgpu::FatalError &E) {
    EXPECT_NE(E.message().find("\"vgpu.cb.scs\" without \"vgpu_binning\""),
              std::string::npos);
  }
}

const char CBDecls[] = R"(
declare <4 x float> @llvm.vgpu.fldc.v4f32(ptr, i32, i32, i32)
declare <4 x float> @llvm.vgpu.sized.dyn.fldc.v4f32(ptr, i32, i32, i32, i32, i32, i32, i32)
!vgpu_no_base_pointers = !{}
)";

TEST(ConstantBufferPromotion, NeighbouringRangesMergeIntoOneGlobal) {
  Lowered L(std::string(CBDecls) + R"(
define <4 x float> @main(ptr %cb) {
  %a = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %cb, i32 0, i32 3, i32 0)
  %b = call <4 x float> @llvm.vgpu.fldc.v4f32(ptr %cb, i32 4, i32 3, i32 0)
  %s = fadd <4 x float> %a, %b
  ret <4 x float> %s
}
)" + Limits);
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified());
  GlobalVariable *G = L.global("cb3_0_7");
  ASSERT_TRUE(G) << L.F.text();
  std::string Text = L.F.text();
  expectChecks(Text, {"!promote.ldc !", "!promote.ldc !"}, "marks");
  expectChecks(Text, {"!vgpu_cbusagedata = !{", "<i32 1048575, i32 0>",
                      "NOT:uniform.load"},
               "usage");
  // The descriptor: buffer 3 from byte 0, 32 components.
  auto *Init = cast<ConstantDataVector>(G->getInitializer());
  EXPECT_EQ(Init->getNumElements(), 12u);
  EXPECT_EQ(Init->getElementAsFloat(3), 3.0f);
  EXPECT_EQ(Init->getElementAsFloat(6), 32.0f);
}

TEST(ConstantBufferPromotion, DynamicOffsetWithoutCachingStaysALoad) {
  // A mid-set kind: no dynamic caching unless the device asks.
  Lowered L(std::string(CBDecls) + R"(
define <4 x float> @main(ptr %cb, i32 %o) {
  %a = call <4 x float> @llvm.vgpu.sized.dyn.fldc.v4f32(ptr %cb, i32 %o, i32 5, i32 0, i32 0, i32 64, i32 -1, i32 -1)
  ret <4 x float> %a
}
)",
            8, 0);
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified());
  NamedMDNode *Used = L.F.M->getNamedMetadata("vgpu.constant_store.ldc.used");
  ASSERT_TRUE(Used);
  EXPECT_EQ(Used->getNumOperands(), 0u);
  expectChecks(L.F.text(), {"<i32 1048543, i32 0>", "NOT:@cb5_"}, "mask");
}

TEST(ConstantBufferPromotion, MatchedBinningRangesTakeThePlaceOfPromotion) {
  Lowered L(std::string(CBDecls) + R"(
define <4 x float> @main(ptr %cb) {
  %a = call <4 x float> @llvm.vgpu.sized.dyn.fldc.v4f32(ptr %cb, i32 8, i32 2, i32 0, i32 0, i32 64, i32 -1, i32 -1)
  ret <4 x float> %a
}
!vgpu_binning = !{}
!vgpu.cb.scs = !{!903, !904}
!903 = !{i32 7, i32 2, i32 4, i32 16}
!904 = !{i32 0, i32 0, i32 0, i32 0}
)" + Limits);
  ASSERT_TRUE(L.P);
  expectChecks(L.F.text(), {"!promote.ldc.scs !", "NOT:@cb2_", "!{i32 4, i32 7, i32 16}"},
               "scs");
}

TEST(KernelArgPromotion, ChunksOfTheConstantRam) {
  struct Case {
    uint32_t Size, Capacity;
    bool Gen4;
    int32_t Place;
    uint32_t End;
  } Cases[] = {
      {4, 16, true, 0, 16},  // a 4-component argument takes a whole chunk
      {4, 8, true, -1, 0},   // ... so with 8 components it stays in memory
      {4, 8, false, 0, 4},   // below generation 4 it takes its size
      {17, 32, true, 0, 32}, // rounded to two chunks
  };
  for (const Case &C : Cases) {
    VGPUKernelArgRecord R{nullptr, C.Size, 0};
    auto L = VGPULiteralLoweringPass::layoutArguments({R}, 0, C.Capacity,
                                                      C.Gen4, false);
    ASSERT_EQ(L.Places.size(), 1u);
    EXPECT_EQ(L.Places[0], C.Place) << C.Size << "/" << C.Capacity;
    EXPECT_EQ(L.End, C.End) << C.Size << "/" << C.Capacity;
  }
  // One layout restarts per kernel; a shared one goes on.
  VGPUKernelArgRecord Two[] = {{nullptr, 4, 0}, {nullptr, 4, 1}};
  EXPECT_EQ(VGPULiteralLoweringPass::layoutArguments(Two, 0, 32, true, true)
                .Places[1],
            0);
  EXPECT_EQ(VGPULiteralLoweringPass::layoutArguments(Two, 0, 32, true, false)
                .Places[1],
            16);
}

TEST(KernelArgPromotion, PromotableUses) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(R"(
declare float @llvm.vgpu.fload.component.f32(ptr, i32, i32, i32)
define void @k(ptr %plain, ptr %vol, ptr %stored, ptr %comp, ptr %cast) {
  %a = load float, ptr %plain
  %b = load volatile float, ptr %vol
  store float 1.0, ptr %stored
  %c = call float @llvm.vgpu.fload.component.f32(ptr %comp, i32 0, i32 0, i32 0)
  %d = addrspacecast ptr %cast to ptr addrspace(1)
  %e = load float, ptr addrspace(1) %d
  ret void
}
)",
                      7, 7));
  Function &K = *F.M->getFunction("k");
  bool Expected[] = {true, false, false, true, false};
  for (unsigned I = 0; I != 5; ++I)
    EXPECT_EQ(VGPULiteralLoweringPass::isPromotableUse(K.getArg(I)),
              Expected[I])
        << K.getArg(I)->getName().str();
}

// The argument lowering reads where kernel arguments begin and, for a
// promoted argument, its identifier record under the argument's index over
// all kernels; the argument's loads name that record.
TEST(KernelArgPromotion, ArgumentStartAndIdentifierRecords) {
  Lowered L(R"(
@g = addrspace(2) global i32 7
define i32 @k1(i32 %n) "kernel" {
  %v = load i32, ptr addrspace(2) @g
  %s = add i32 %v, %n
  ret i32 %s
}
define void @k2(ptr addrspace(1) %in, ptr addrspace(1) %out) "kernel" {
  %v = load i32, ptr addrspace(1) %in
  store i32 %v, ptr addrspace(1) %out
  ret void
}
)",
            7, 7);
  ASSERT_TRUE(L.P);
  // One used constant global: 4 components of image area after 80.
  EXPECT_EQ(L.F.TM->getKernelArgStart(), 84u);
  std::array<uint32_t, 5> Rec;
  // %in is argument 1 over both kernels; %n is added and %out stored
  // through: neither is promoted.
  ASSERT_TRUE(L.F.TM->lookupIdRecord(1, Rec));
  EXPECT_GE(Rec[0], 84u);
  EXPECT_EQ(Rec[1], 1u);
  EXPECT_EQ(Rec[2], 1u);
  EXPECT_FALSE(L.F.TM->lookupIdRecord(0, Rec));
  EXPECT_FALSE(L.F.TM->lookupIdRecord(2, Rec));
  ASSERT_TRUE(L.F.TM->lookupIdRecord(1, Rec));
  const auto *Load = cast<LoadInst>(&L.F.M->getFunction("k2")->front().front());
  MDNode *Mark = Load->getMetadata("promote.to.buffer");
  ASSERT_TRUE(Mark);
  EXPECT_EQ(mdconst::extract<ConstantInt>(Mark->getOperand(0))->getZExtValue(),
            1u);
  EXPECT_EQ(mdconst::extract<ConstantInt>(Mark->getOperand(1))->getZExtValue(),
            Rec[0]);
  EXPECT_EQ(mdconst::extract<ConstantInt>(Mark->getOperand(2))->getZExtValue(),
            1u);
}

TEST(KernelArgPromotion, PreallocatedRegisterFunctionComesFirst) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse("define void @k(i32 %a) {\n  ret void\n}\n"
                      "!opencl.kernels = !{!0}\n!0 = !{ptr @k}\n",
                      7, 7));
  std::unique_ptr<VGPULiteralLoweringPass> P(
      static_cast<VGPULiteralLoweringPass *>(
          createVGPULiteralLoweringPass(F.TM.get(), nullptr, 0, false)));
  P->beginModule(*F.M);
  Function *R = P->createPreallocRegisterFunc(*F.M);
  EXPECT_EQ(&*F.M->begin(), R);
  EXPECT_EQ(R->getName(), "__vorx_preallocRegisterFunc");
  ASSERT_EQ(R->size(), 1u);
  EXPECT_EQ(R->getEntryBlock().getName(), "entry");
  EXPECT_TRUE(isa<ReturnInst>(R->getEntryBlock().front()));
  EXPECT_TRUE(F.verified());
}

} // namespace

namespace {

TEST(PreamblePromotion, ABranchLoadMovesAndItsUserIsReadFromTheConstantFile) {
  // A mid-set kind with the preamble flag: a load in a branch with a
  // constant offset and handle moves; its user's value comes back through a
  // preamble constant. Collection then skips the moved (erased) load.
  IRPassFixture F;
  ASSERT_TRUE(F.parse(R"(
declare float @llvm.vgpu.sized.fldc.f32(ptr, i32, i32, i32, i32, i32, i32, i32)
define void @main(ptr %cb, float %x, i1 %c, ptr %out) {
entry:
  br i1 %c, label %t, label %e
t:
  %l = call float @llvm.vgpu.sized.fldc.f32(ptr %cb, i32 4, i32 2, i32 0, i32 0, i32 16, i32 -1, i32 -1)
  %m = fmul float %l, %x
  store float %m, ptr %out
  br label %e
e:
  ret void
}
!vgpu_no_base_pointers = !{}
)",
                      8, 0));
  F.TM->getConstFileState().Preamble = true;
  std::unique_ptr<VGPULiteralLoweringPass> P(
      static_cast<VGPULiteralLoweringPass *>(
          createVGPULiteralLoweringPass(F.TM.get(), nullptr, 0, true)));
  P->runOnModule(*F.M);
  ASSERT_TRUE(F.verified());
  std::string Text = F.text();
  expectChecks(Text, {"@preamble_m", "preamble_uid = call i32 @llvm.vgpu.preamble.begin()",
                      "call float @llvm.vgpu.sized.fldc.f32(ptr %cb, i32 4",
                      "store float", "@preamble_m", "call void @llvm.vgpu.preamble.end",
                      "main_shader:", "call float @llvm.vgpu.global.fget.reg",
                      "store float %reg_preamble_m", "NOT:@cb2_"},
               "preamble promotion");
  NamedMDNode *N = F.M->getNamedMetadata("vgpu.preamble.const");
  ASSERT_TRUE(N);
  EXPECT_EQ(N->getNumOperands(), 1u);
}

TEST(PreamblePromotion, NothingMovesWithoutThePreambleFlag) {
  IRPassFixture F;
  ASSERT_TRUE(F.parse(R"(
declare float @llvm.vgpu.sized.fldc.f32(ptr, i32, i32, i32, i32, i32, i32, i32)
define float @main(ptr %cb, float %x) {
  %l = call float @llvm.vgpu.sized.fldc.f32(ptr %cb, i32 4, i32 2, i32 0, i32 0, i32 16, i32 -1, i32 -1)
  %m = fmul float %l, %x
  ret float %m
}
)",
                      8, 0));
  std::unique_ptr<VGPULiteralLoweringPass> P(
      static_cast<VGPULiteralLoweringPass *>(
          createVGPULiteralLoweringPass(F.TM.get(), nullptr, 0, true)));
  P->runOnModule(*F.M);
  EXPECT_EQ(F.text().find("preamble"), std::string::npos);
}

} // namespace

// Addresses taken of constant arrays read a copy made at the entry's start,
// each array's copy where its first address is met in the function's order.
TEST(LiteralLoweringPlacement, ConstantArraysAreReadFromCopies) {
  Lowered L(std::string(R"(
@ta = constant [2 x i32] [i32 1, i32 2]
@tb = constant [2 x i32] [i32 3, i32 4]
@tc = constant [2 x i32] [i32 5, i32 6]
define i32 @main(i32 %i, i1 %c) {
entry:
  %pb = getelementptr [2 x i32], ptr @tb, i32 0, i32 %i
  %vb = load i32, ptr %pb
  %s1 = add i32 %vb, %i
  %s2 = add i32 %s1, %i
  %pa = getelementptr [2 x i32], ptr @ta, i32 0, i32 %i
  %pc = getelementptr [2 x i32], ptr @tc, i32 0, i32 %i
  %va = load i32, ptr %pa
  %vc = load i32, ptr %pc
  %s3 = add i32 %s2, %va
  %s4 = add i32 %s3, %vc
  br i1 %c, label %more, label %done
more:
  %qa = getelementptr [2 x i32], ptr @ta, i32 0, i32 1
  %w = load i32, ptr %qa
  br label %done
done:
  %r = phi i32 [ %s4, %entry ], [ %w, %more ]
  ret i32 %r
}
)") + Limits);
  ASSERT_TRUE(L.P);
  ASSERT_TRUE(L.F.verified()) << L.F.text();
  Function *Main = L.F.M->getFunction("main");
  std::vector<std::string> Copies;
  for (Instruction &I : Main->getEntryBlock())
    if (isa<AllocaInst>(I))
      Copies.push_back(I.getName().str());
  std::vector<std::string> Want = {"tb_copy", "ta_copy", "tc_copy"};
  EXPECT_EQ(Copies, Want) << L.F.text();
  for (Instruction &I : instructions(*Main))
    if (auto *GEP = dyn_cast<GetElementPtrInst>(&I)) {
      EXPECT_TRUE(isa<AllocaInst>(GEP->getPointerOperand())) << L.F.text();
    }
}
