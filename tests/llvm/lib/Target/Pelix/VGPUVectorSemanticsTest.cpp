//===- VGPUVectorSemanticsTest.cpp - Vector expansions on the host --------===//
//
// The vector groups after allocation, run on the host: a VECTORr of random
// lane moves (two to four lanes, cycles, chains, both precisions) expanded
// by the post-allocation vectorizer and by the post-allocation combiner
// leaves the register file of the parallel assignment; split stores and
// vector loads touch the same memory as the unsplit ones.
//
//===----------------------------------------------------------------------===//
#include "VGPUMIInterpreter.h"
#include "VGPUMIRTestSupport.h"

#include "VGPUInstrInfo.h"

#include <map>
#include <random>
#include <set>

using namespace llvm;
using namespace vglc_test;

namespace {

std::string opc(unsigned Opc) { return std::to_string(Opc); }

// Register Rk_c (full) or HRk_c (half) in MIR spelling.
std::string regName(bool Half, unsigned K, unsigned C) {
  return std::string(Half ? "$hr" : "$r") + std::to_string(K) + "_" +
         char('a' + C);
}

// The host machine: moves honour their repeat (bits 14-16, bit 17 the
// source advancing), private and global memory live in one byte map.
struct Host {
  MIRFixture &F;
  MIInterpreter X;
  std::map<uint64_t, uint32_t> Memory; // word address -> bits
  explicit Host(MIRFixture &Fx)
      : F(Fx), X(Fx.Ctx, Fx.mf().getRegInfo()) {
    auto Move = [](MIInterpreter &I, const MachineInstr &MI) {
      uint64_t Fl = I.flags(MI);
      unsigned N = unsigned(Fl >> 14 & 7) + 1;
      bool Advance = Fl >> 17 & 1;
      Register D = MI.getOperand(0).getReg(), S = MI.getOperand(1).getReg();
      std::vector<uint32_t> V;
      for (unsigned K = 0; K != N; ++K)
        V.push_back(I.get(Advance ? regAt(S, K) : S));
      for (unsigned K = 0; K != N; ++K)
        I.set(regAt(D, K), V[K]);
      return true;
    };
    for (unsigned Opc : {unsigned(VGPU::FMOVrr), unsigned(VGPU::IMOVrr),
                         unsigned(VGPU::HFMOVrr), unsigned(VGPU::HIMOVrr)})
      X.define(Opc, Move);
    // Stores: base, offset, four values, count, flags; loads: four
    // destinations, base, offset, count, flags.
    for (unsigned Opc : {unsigned(VGPU::FSTOREp), unsigned(VGPU::FSTOREg),
                         unsigned(VGPU::ISTOREp), unsigned(VGPU::HFSTOREp),
                         unsigned(VGPU::HISTOREp)})
      X.define(Opc, [this](MIInterpreter &I, const MachineInstr &MI) {
        uint64_t A = address(I, MI, 0);
        unsigned N = unsigned(MI.getOperand(6).getImm());
        for (unsigned K = 0; K != N; ++K)
          Memory[A + 4 * K] = I.get(MI.getOperand(2 + K).getReg());
        return true;
      });
    // The borrowed registers' stack slots: dst, slot, offset, count, flags.
    for (unsigned Opc : {unsigned(VGPU::FLOADp), unsigned(VGPU::ILOADp),
                         unsigned(VGPU::FLOADg),
                         unsigned(VGPU::HFLOADp), unsigned(VGPU::HILOADp)})
      X.define(Opc, [this](MIInterpreter &I, const MachineInstr &MI) {
        I.set(MI.getOperand(0).getReg(), Memory[address(I, MI, 1)]);
        return true;
      });
    X.define(VGPU::VFLOADg, [this](MIInterpreter &I, const MachineInstr &MI) {
      uint64_t A = address(I, MI, 4);
      unsigned N = unsigned(MI.getOperand(6).getImm());
      for (unsigned K = 0; K != N; ++K)
        I.set(MI.getOperand(K).getReg(), Memory[A + 4 * K]);
      return true;
    });
  }
  // Registers the code reads without a value of the test (null fillers,
  // undefined reads, a borrowed register) hold a marker.
  void fillUnset(const MachineBasicBlock &B) {
    for (const MachineInstr &MI : B)
      for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.getReg().isPhysical() && !X.hasValue(MO.getReg()))
          X.set(MO.getReg(), 0xDEAD0000u + MO.getReg().id());
  }
  static Register regAt(Register R, unsigned K) {
    const TargetRegisterClass *RC = VGPURegisterInfo::getPhysRegClass(R);
    ArrayRef<MCPhysReg> Regs = RC->getRegisters();
    return Regs[llvm::find(Regs, R) - Regs.begin() + K];
  }
  uint64_t address(MIInterpreter &I, const MachineInstr &MI, unsigned Base) {
    const MachineOperand &B = MI.getOperand(Base);
    uint64_t At = B.isFI() ? 0x10000000u + 64 * unsigned(B.getIndex() + 8)
                           : uint64_t(I.get(B.getReg()));
    return At +
           uint64_t(MI.getOperand(Base + 1).getImm());
  }
};

// One VECTORr case: lane k writes Dst[k] from Src[k].
struct Lanes {
  bool Half = false;
  std::vector<unsigned> Dst, Src; // register numbers k of Rk_a / HRk_a
};

std::string vectorFunction(const Lanes &L, std::vector<std::string> &Regs) {
  std::set<unsigned> Used(L.Dst.begin(), L.Dst.end());
  Used.insert(L.Src.begin(), L.Src.end());
  std::string LiveIns = "liveins: $r9_a";
  for (unsigned U : Used) {
    Regs.push_back(regName(L.Half, U, 0));
    LiveIns += ", " + Regs.back();
  }
  std::string V;
  for (unsigned I = 0; I != 4; ++I)
    V += (I ? ", " : "") +
         (I < L.Dst.size() ? regName(L.Half, L.Dst[I], 0) : std::string("$noreg"));
  V += " = VECTORr ";
  for (unsigned I = 0; I != 12; ++I)
    V += (I ? ", " : "") +
         (I < L.Src.size() ? regName(L.Half, L.Src[I], 0) : std::string("$noreg"));
  V += ", " + std::to_string(L.Dst.size()) + ", " +
       opc(L.Half ? VGPU::HFMOVrr : VGPU::FMOVrr) + ", 0, 1\n";
  // Every register stays read after the group.
  std::string Reads;
  for (const std::string &R : Regs)
    Reads += "EXTENDREGUSE " + R + ", 1\n";
  return LiveIns + "\n" + V + Reads + "END 0\n";
}

TEST(PostRAVectorize, VectorPermutationsKeepTheParallelMeaning) {
  std::mt19937 Rng(20261230);
  unsigned Runs = 0, Cycles = 0;
  for (unsigned Trial = 0; Trial != 120; ++Trial) {
    Lanes L;
    L.Half = Trial & 1;
    unsigned N = 2 + Trial % 3;
    // Destinations among R1..R6 (HR1..HR6); sources among them and R7, R8:
    // permutations give cycles, other picks chains.
    std::vector<unsigned> Pool = {1, 2, 3, 4, 5, 6};
    std::shuffle(Pool.begin(), Pool.end(), Rng);
    L.Dst.assign(Pool.begin(), Pool.begin() + N);
    bool Permute = Trial % 4 < 2;
    if (Permute) {
      L.Src = L.Dst;
      std::shuffle(L.Src.begin(), L.Src.end(), Rng);
    } else {
      for (unsigned K = 0; K != N; ++K)
        L.Src.push_back(Rng() % 2 ? L.Dst[Rng() % N] : 7 + Rng() % 2);
    }
    bool Cycle = false;
    for (unsigned K = 0; K != N; ++K)
      Cycle |= L.Src[K] != L.Dst[K] && is_contained(L.Dst, L.Src[K]);
    for (const char *Spec : {"VGPUPostRAVectorize", "VGPUCombiner:0"}) {
      SCOPED_TRACE(std::string(Spec) + " trial " + std::to_string(Trial));
      std::vector<std::string> Regs;
      std::string Blocks = vectorFunction(L, Regs);
      MIRFixture F;
      ASSERT_TRUE(F.read(mirModule(Blocks, 0, 1))) << Blocks;
      // Values before: register k holds 100 + k; the parallel result.
      std::map<unsigned, uint32_t> Before, Want;
      std::set<unsigned> Used(L.Dst.begin(), L.Dst.end());
      Used.insert(L.Src.begin(), L.Src.end());
      for (unsigned U : Used)
        Before[U] = Want[U] = 100 + U;
      for (unsigned K = 0; K != N; ++K)
        Want[L.Dst[K]] = Before[L.Src[K]];
      VGPUPassArgs Args;
      Args.TM = F.TM.get();
      StringRef Name = StringRef(Spec).split(':').first;
      Args.A = 0;
      std::unique_ptr<Pass> P(createVGPUPassByName(Name.str(), Args));
      ASSERT_TRUE(P);
      auto *MP = static_cast<VGPUMachineFunctionPass *>(P.get());
      MP->doDirectInitialization(*F.M);
      MP->runDirect(F.mf());
      std::string Body = F.body();
      ASSERT_EQ(Body.find("VECTORr"), std::string::npos) << Body;
      EXPECT_TRUE(F.verifies()) << Body;
      Host H(F);
      H.X.define(VGPU::EXTENDREGUSE,
                 [](MIInterpreter &, const MachineInstr &) { return true; });
      for (unsigned U : Used)
        H.X.set(MCRegister(VGPURegisterInfo::getPhysRegClass(
                    L.Half ? VGPU::HR0_a : VGPU::R0_a)
                    ->getRegister(4 * U)),
                Before[U]);
      H.fillUnset(F.mf().front());
      ASSERT_TRUE(H.X.run(F.mf().front())) << H.X.error() << "\n" << Body;
      for (unsigned U : Used)
        EXPECT_EQ(H.X.get(MCRegister(VGPURegisterInfo::getPhysRegClass(
                      L.Half ? VGPU::HR0_a : VGPU::R0_a)
                      ->getRegister(4 * U))),
                  Want[U])
            << "register " << U << "\n" << Body;
      ++Runs;
    }
    Cycles += Cycle;
  }
  EXPECT_EQ(Runs, 240u);
  EXPECT_GT(Cycles, 20u);
}

TEST(PostRAVectorize, SplitStoresAndLoadsTouchTheSameMemory) {
  // A store over registers that are not one run, and a vector load into
  // two runs, before and after the vectorizer.
  const std::string Blocks =
      "liveins: $r0_a, $r0_b, $r2_a, $r2_b, $r9_a\n"
      "FSTOREp $r9_a, 0, $r0_a, $r0_b, $r2_a, $r2_b, 4, 1\n"
      "FSTOREp $r9_a, 16, $r2_b, $r0_a, $r0_b, undef $hw_null0, 3, 1\n"
      "$r4_a, $r4_b, $r6_c, $r6_d = VFLOADg $r9_a, 0, 4, 1\n"
      "$r5_a, $r7_b, $r7_c, dead $hw_null3 = VFLOADg $r9_a, 12, 3, 1\n"
      "EXTENDREGUSE4 $r4_a, $r4_b, $r6_c, $r6_d, 1\n"
      "EXTENDREGUSE3 $r5_a, $r7_b, $r7_c, 1\n"
      "END 0\n";
  std::map<uint64_t, uint32_t> Mem[2];
  std::map<unsigned, uint32_t> Regs[2];
  for (unsigned Split = 0; Split != 2; ++Split) {
    MIRFixture F;
    ASSERT_TRUE(F.read(mirModule(Blocks, 0, 1)));
    if (Split) {
      F.run("VGPUPostRAVectorize");
      std::string Body = F.body();
      EXPECT_EQ(std::count(Body.begin(), Body.end(), '\n') > 0, true);
      EXPECT_NE(Body.find("FSTOREp $r9_a, 8"), std::string::npos) << Body;
      EXPECT_NE(Body.find("VFLOADg $r9_a, 8, 2"), std::string::npos) << Body;
      EXPECT_TRUE(F.verifies()) << Body;
    }
    Host H(F);
    for (unsigned Opc : {unsigned(VGPU::EXTENDREGUSE3), unsigned(VGPU::EXTENDREGUSE4)})
      H.X.define(Opc, [](MIInterpreter &, const MachineInstr &) { return true; });
    unsigned In[] = {VGPU::R0_a, VGPU::R0_b, VGPU::R2_a, VGPU::R2_b};
    for (unsigned K = 0; K != 4; ++K)
      H.X.set(MCRegister(In[K]), 0x1000 + K);
    H.X.set(MCRegister(VGPU::R9_a), 0x400);
    H.fillUnset(F.mf().front());
    ASSERT_TRUE(H.X.run(F.mf().front())) << H.X.error() << F.body();
    Mem[Split] = H.Memory;
    for (unsigned R : {VGPU::R4_a, VGPU::R4_b, VGPU::R6_c, VGPU::R6_d,
                       VGPU::R5_a, VGPU::R7_b, VGPU::R7_c})
      Regs[Split][R] = H.X.get(MCRegister(R));
  }
  EXPECT_EQ(Mem[0], Mem[1]);
  EXPECT_EQ(Mem[0].size(), 7u);
  EXPECT_EQ(Regs[0], Regs[1]);
}

} // namespace
