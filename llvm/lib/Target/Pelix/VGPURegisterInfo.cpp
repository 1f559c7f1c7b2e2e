//===- VGPURegisterInfo.cpp - The GPU's register information --------------===//
//
// Register classes, hardware and encoding numbers, names, overlaps between the
// register files and the reserved set. Every query works on architectural
// numbers (see the header); the constant slots are LLVM registers only inside
// LLVM's own data structures.
//
//===----------------------------------------------------------------------===//

#include "VGPURegisterInfo.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"

#include "VGPUInstrInfo.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"

#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

#include <atomic>

using namespace llvm;

#define GET_REGINFO_MC_DESC
#include "VGPUGenRegisterInfo.inc"

#define GET_REGINFO_TARGET_DESC
#include "VGPUGenRegisterInfo.inc"

// Answers register questions for the code generator: class, hardware number, DWARF number, printed
// name, storage overlaps and the reserved set. Most queries first pass their argument through
// toArchReg, so an LLVM constant-slot register and its architectural number give the same answer.
// Classes and overlaps come from tables built at first use and kept for the life of the process.
// Overlap tables are chosen by a mode packed from subtarget facts, and questions the tables cannot
// answer are computed directly. The last functions guard register runs, whose members have
// consecutive virtual register numbers, during coalescing.
VGPURegisterInfo::VGPURegisterInfo(const VGPUInstrInfo &TII)
    : VGPUGenRegisterInfo(VGPU::HW_WIID), SPReg(VGPU::HW_SP), TII(TII) {}

// The low 28 bits of a slot number are its index, which is added to CS0 or HCS0: full slot 5
// becomes CS0 + 5. Other numbers are the same in both numberings and pass through unchanged.
MCRegister VGPURegisterInfo::fromArchReg(uint32_t Reg) {
  if (isFullSlot(Reg) || isHalfSlot(Reg)) {
    uint32_t K = Reg & 0x0FFFFFFF;
    VGPU_ASSERT(K < NumConstSlots, "constant slot beyond the constant file");
    return MCRegister((isFullSlot(Reg) ? VGPU::CS0 : VGPU::HCS0) + K);
  }
  return MCRegister(Reg);
}

namespace {
// The class of each register below the end of the last register file, in
// one table filled at the first query (null outside every file).
struct PhysRegClassTable {
  const TargetRegisterClass *Of[VGPU::NUM_TARGET_REGS] = {};
  PhysRegClassTable() {
    struct Range {
      unsigned Last;
      const TargetRegisterClass *RC;
    };
    // Must stay sorted by Last, because the fill below never moves Reg back: each range begins
    // where the previous one ended. A register inserted between two files silently takes the class
    // of the range after it.
    const Range Ranges[] = {
        {VGPU::C0_d, &VGPU::FullCCRegClass},       {VGPU::HC0_d, &VGPU::HalfCCRegClass},
        {VGPU::HR47_d, &VGPU::HalfRCRegClass},     {VGPU::HUR7_d, &VGPU::HUGPRCRegClass},
        {VGPU::HW_WIID, &VGPU::HWRCRegClass},      {VGPU::IR127, &VGPU::ImageReadRCRegClass},
        {VGPU::IW3, &VGPU::ImageWriteRCRegClass},  {VGPU::P0_d, &VGPU::PredRCRegClass},
        {VGPU::R47_d, &VGPU::FullRCRegClass},      {VGPU::SAM31, &VGPU::SamplerRCRegClass},
        {VGPU::SR7_d, &VGPU::SGPRCRegClass},       {VGPU::UAV63, &VGPU::UAVRCRegClass},
        {VGPU::UR7_d, &VGPU::UGPRCRegClass}};
    // Number 0 is LLVM's "no register", so its entry stays null.
    unsigned Reg = 1;
    for (const Range &R : Ranges)
      for (; Reg <= R.Last && Reg < VGPU::NUM_TARGET_REGS; ++Reg)
        Of[Reg] = R.RC;
  }
};

const PhysRegClassTable &physClasses() {
  // A function-local static is initialized once even when several threads make the first query
  // together.
  static const PhysRegClassTable Table;
  return Table;
}
} // namespace

const TargetRegisterClass *VGPURegisterInfo::getPhysRegClass(uint32_t Reg) {
  Reg = toArchReg(MCRegister(Reg));
  // Tested ahead of the slot checks, so slot numbers have to lie below this bound to reach them.
  if (Reg >= 0x40000000)
    VGPU_UNREACHABLE("register class of a virtual register");
  if (isHalfSlot(Reg))
    return &VGPU::HalfCCRegClass;
  if (isFullSlot(Reg))
    return &VGPU::FullCCRegClass;
  if (Reg < VGPU::NUM_TARGET_REGS)
    if (const TargetRegisterClass *RC = physClasses().Of[Reg])
      return RC;
  VGPU_UNREACHABLE("register class of a register outside the register file");
}

// The first member of a class in register-number order (A1 counts in HWRC,
// and FullFRC positions count from R0.X).
static unsigned firstRegOfClass(const TargetRegisterClass *RC) {
  // Callers subtract this base to get a component position, so it has to be the lowest number they
  // may pass; a higher one would make the unsigned difference wrap. The default takes the class's
  // member 0, so a class whose list starts elsewhere needs its own case.
  switch (RC->getID()) {
  case VGPU::FullCCRegClassID:
    return VGPU::C0_a;
  case VGPU::HalfCCRegClassID:
    return VGPU::HC0_a;
  case VGPU::FullFRCRegClassID:
    return VGPU::R0_a;
  default:
    return RC->getRegister(0);
  }
}

// The result counts components, not whole registers: R2_c is 2 * 4 + 2 = 10. The fixed numbers are
// tested before the final line, which would otherwise return the register's position in its class.
int VGPURegisterInfo::getHWRegNum(uint32_t Reg) {
  Reg = toArchReg(MCRegister(Reg));
  if (isFullSlot(Reg) || isHalfSlot(Reg))
    return int(Reg & 0x0FFFFFFF);
  switch (Reg) {
  case VGPU::HW_PC:
    return 240;
  case VGPU::HW_R63:
    return 252;
  case VGPU::HW_SP:
    return -1;
  default:
    break;
  }
  // Eight registers of four components take 192 to 223, and the UR, HUR and SR files all use this
  // span: UR1_b and SR1_b are both 197. The number alone therefore does not identify the file.
  if (Reg >= VGPU::UR0_a && Reg <= VGPU::UR7_d)
    return 192 + int(Reg - VGPU::UR0_a);
  if (Reg >= VGPU::HUR0_a && Reg <= VGPU::HUR7_d)
    return 192 + int(Reg - VGPU::HUR0_a);
  if (Reg >= VGPU::SR0_a && Reg <= VGPU::SR7_d)
    return 192 + int(Reg - VGPU::SR0_a);
  return int(Reg - firstRegOfClass(getPhysRegClass(Reg)));
}

int VGPURegisterInfo::getDwarfRegNum(uint32_t Reg, bool IsEH) {
  Reg = toArchReg(MCRegister(Reg));
  // Slots are handled before the map, which is indexed by LLVM register numbers and knows nothing
  // of slot numbers. With 4096 slots each, the two ranges end at 0x4FFF and 0x8FFF and cannot
  // meet.
  if (isFullSlot(Reg))
    return 0x4000 + int(Reg - FullSlotBase);
  if (isHalfSlot(Reg))
    return 0x8000 + int(Reg - HalfSlotBase);
  // The generated map, looked up by binary search in a process-wide copy.
  static const MCRegisterInfo *Map = [] {
    // Never freed: the pointer is shared by all later calls.
    auto *MRI = new MCRegisterInfo();
    InitVGPUMCRegisterInfo(MRI, VGPU::HW_WIID);
    return MRI;
  }();
  return Map->getDwarfRegNum(MCRegister(Reg), IsEH);
}

// Expects an architectural number outside the constant slots; printRegWithComponent deals with
// those before calling here. In a file with components the offset splits into register and letter:
// R2_c has offset 10, so 10 / 4 = 2 and 10 % 4 = 2 give "R2.Z".
std::string VGPURegisterInfo::getRegAsmName(uint32_t Reg) {
  static const char Comp[] = "XYZW";
  struct File {
    unsigned First, Last;
    const char *Prefix;
    bool Components;
  };
  static const File Files[] = {
      {VGPU::C0_a, VGPU::C0_d, "C", true},      {VGPU::HC0_a, VGPU::HC0_d, "HC", true},
      {VGPU::HR0_a, VGPU::HR47_d, "HR", true},  {VGPU::HUR0_a, VGPU::HUR7_d, "HUR", true},
      {VGPU::IR0, VGPU::IR127, "IR", false},    {VGPU::IW0, VGPU::IW3, "IW", false},
      {VGPU::P0_a, VGPU::P0_d, "P", true},      {VGPU::R0_a, VGPU::R47_d, "R", true},
      {VGPU::SAM0, VGPU::SAM31, "S", false},    {VGPU::SR0_a, VGPU::SR7_d, "SR", true},
      {VGPU::UAV0, VGPU::UAV63, "UAV", false},  {VGPU::UR0_a, VGPU::UR7_d, "UR", true}};
  for (const File &F : Files) {
    if (Reg < F.First || Reg > F.Last)
      continue;
    unsigned K = Reg - F.First;
    if (!F.Components)
      return F.Prefix + std::to_string(K);
    return F.Prefix + std::to_string(K / 4) + "." + Comp[K % 4];
  }
  // Indexed by distance from HW_A0, so the order must follow the register numbers up to HW_WIID
  // exactly.
  static const char *const Special[] = {"A0",      "A1",      "FR", "R_NULL0",
                                        "R_NULL1", "R_NULL2", "R_NULL3", "PC",
                                        "R63",     "SP",      "TREG16", "TREG32",
                                        "WIID"};
  if (Reg >= VGPU::HW_A0 && Reg <= VGPU::HW_WIID)
    return Special[Reg - VGPU::HW_A0];
  VGPU_UNREACHABLE("register name of a number outside 1 to 733");
}

// Slots print with lower-case components, while the registers named by getRegAsmName use upper
// case: full slot 6 is "C1.z".
std::string VGPURegisterInfo::printRegWithComponent(uint32_t Reg) {
  Reg = toArchReg(MCRegister(Reg));
  if (isFullSlot(Reg) || isHalfSlot(Reg)) {
    uint32_t K = Reg & 0x0FFFFFFF;
    return std::string(isFullSlot(Reg) ? "C" : "HC") + std::to_string(K / 4) +
           "." + "xyzw"[K % 4];
  }
  return getRegAsmName(Reg);
}

namespace {
// What the overlap lists depend on in a subtarget.
struct OverlapFacts {
  // Only compared with 5 and 6, which is what lets all generations from 6 on share their tables.
  unsigned Generation;
  // Full and half registers overlap each other only when this is set and the caller asks for
  // cross-file overlaps.
  bool SinglePool;
  // On generation 5, selects the full-to-half layout that generation 6 and later use.
  bool Exempt;
};
} // namespace

// The registers sharing storage with Reg (architectural) of class RC.
static void appendOverlaps(SmallVectorImpl<unsigned> &List, const OverlapFacts &ST,
                           uint32_t Reg, bool CrossFile,
                           const TargetRegisterClass *RC) {
  // For a constant slot this difference is meaningless, but the class tests below return before it
  // is used.
  unsigned P = Reg - firstRegOfClass(RC);
  unsigned ID = RC->getID();
  if (ST.Generation < 5) // below Mk3
    return;
  bool IsUniform = ID == VGPU::UGPRCRegClassID || ID == VGPU::HUGPRCRegClassID;
  // From generation 6 the uniform files overlap only each other, whatever CrossFile says. UR
  // component p covers HUR components 2p and 2p + 1, so the 32 HUR components are used up by UR0
  // to UR3: UR1_a (p = 4) covers HUR2_a and HUR2_b, and UR4 upwards has no half counterpart.
  if (IsUniform && ST.Generation >= 6) {
    if (ID == VGPU::UGPRCRegClassID) {
      if (Reg <= VGPU::UR3_d) {
        List.push_back(VGPU::HUR0_a + 2 * P);
        List.push_back(VGPU::HUR0_a + 2 * P + 1);
      }
    } else {
      List.push_back(VGPU::UR0_a + P / 2);
    }
    return;
  }
  // On Mk3 a UR component is written with the hardware number of the SR
  // component of its position, so it holds the same storage: R component p
  // and SR component p.
  bool SharedUniform = ST.Generation < 6;
  bool IsUR = ID == VGPU::UGPRCRegClassID && SharedUniform;
  bool IsFull = ID == VGPU::SGPRCRegClassID || ID == VGPU::FullRCRegClassID ||
                ID == VGPU::FullFRCRegClassID || IsUR;
  bool IsHalf = ID == VGPU::HalfRCRegClassID || ID == VGPU::HalfFRCRegClassID;
  if (!IsFull && !IsHalf)
    return;
  // SR has 32 components, so only R0 to R7 can share storage with it.
  if (P < 32) {
    if (ID == VGPU::SGPRCRegClassID) {
      List.push_back(VGPU::R0_a + P);
      List.push_back(VGPU::UR0_a + P);
    } else if (IsUR) {
      List.push_back(VGPU::R0_a + P);
      List.push_back(VGPU::SR0_a + P);
    } else if (IsFull) {
      List.push_back(VGPU::SR0_a + P);
      if (SharedUniform)
        List.push_back(VGPU::UR0_a + P);
    }
  }
  if (!ST.SinglePool || !CrossFile)
    return;
  auto addHalf = [&](unsigned K) {
    // The half file also ends at 192 components, so full registers from R24 up have no half
    // counterpart.
    if (K < 192)
      List.push_back(VGPU::HR0_a + K);
  };
  // A half register overlapping an R component also overlaps whatever shares that component's
  // storage, hence the SR and UR entries.
  auto addFull = [&](unsigned K) {
    if (K < 192)
      List.push_back(VGPU::R0_a + K);
    if (K < 32)
      List.push_back(VGPU::SR0_a + K);
    if (K < 32 && SharedUniform)
      List.push_back(VGPU::UR0_a + K);
  };
  // Here full register N lies over half registers 2N and 2N + 1, component by component. R3_b has
  // P = 13, so N = 3 and C = 1 give 25 and 29, which are HR6_b and HR7_b. Going back, HR7_b has M
  // = 7 and C = 1, giving 4 * 3 + 1 = 13.
  if (ST.Generation < 6 && !ST.Exempt) {
    if (IsFull) {
      unsigned N = P / 4, C = P % 4;
      addHalf(8 * N + C);
      addHalf(8 * N + 4 + C);
    } else {
      unsigned M = P / 4, C = P % 4;
      addFull(4 * (M / 2) + C);
    }
  } else if (IsFull) {
    // In this layout a full component covers two neighbouring half components: R3_b (P = 13)
    // covers 26 and 27, which are HR6_c and HR6_d.
    addHalf(2 * P);
    addHalf(2 * P + 1);
  } else {
    addFull(P / 2);
  }
}

namespace {
// The overlap lists of the registers 1 to 733 in one mode of the subtarget
// facts and the cross-file flag.
struct OverlapTable {
  static constexpr unsigned MaxList = 6;
  // Kept apart from a count of 0, which means a known register without overlaps. It must stay
  // above MaxList.
  static constexpr uint8_t NoClass = 0xFF; // the register is in no file
  uint8_t Count[VGPURegisterInfo::NumArchRegs];
  // Entries past Count are left uninitialized, so readers must copy Count entries and no more.
  unsigned List[VGPURegisterInfo::NumArchRegs][MaxList];

  OverlapTable(const OverlapFacts &F, bool CrossFile) {
    Count[0] = NoClass;
    SmallVector<unsigned, 8> L;
    for (unsigned Reg = 1; Reg != VGPURegisterInfo::NumArchRegs; ++Reg) {
      const TargetRegisterClass *RC =
          Reg < VGPU::NUM_TARGET_REGS ? physClasses().Of[Reg] : nullptr;
      if (!RC) {
        Count[Reg] = NoClass;
        continue;
      }
      L.clear();
      appendOverlaps(L, F, Reg, CrossFile, RC);
      VGPU_ASSERT(L.size() <= MaxList, "overlap list longer than its table row");
      Count[Reg] = uint8_t(L.size());
      std::copy(L.begin(), L.end(), List[Reg]);
    }
  }
};

// Generation 5 or from 6 on, then the three flags.
std::atomic<const OverlapTable *> OverlapTables[16];

OverlapFacts overlapFacts(const VGPUSubtarget &ST) {
  return {ST.getTripleGeneration(), ST.hasSinglePoolRegFile(),
          ST.getCrossFiberExempt()};
}

// The table of a mode at its first query; of two threads building it at
// once, the second drops its copy.
LLVM_ATTRIBUTE_NOINLINE const OverlapTable *
buildOverlapTable(unsigned Mode, const VGPUSubtarget &ST, bool CrossFile) {
  auto *New = new OverlapTable(overlapFacts(ST), CrossFile);
  const OverlapTable *Old = nullptr;
  // The release half publishes the filled table to the acquire load in getOverlappingRegs. On
  // failure the exchange stores the winner's pointer in Old, which is then returned.
  if (OverlapTables[Mode].compare_exchange_strong(Old, New,
                                                  std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
    return New;
  delete New;
  return Old;
}

// The lists outside the tables: a class given, below Mk3, a constant slot.
LLVM_ATTRIBUTE_NOINLINE bool computeOverlaps(SmallVectorImpl<unsigned> &List,
                                             const VGPUSubtarget &ST,
                                             uint32_t Reg, bool CrossFile,
                                             const TargetRegisterClass *RC) {
  if (!RC)
    RC = VGPURegisterInfo::getPhysRegClass(Reg);
  appendOverlaps(List, overlapFacts(ST), Reg, CrossFile, RC);
  return !List.empty();
}
} // namespace

// Appends to List without clearing it, and the result tells whether List is non-empty afterwards,
// entries from before the call included.
bool VGPURegisterInfo::getOverlappingRegs(SmallVectorImpl<unsigned> &List,
                                          const VGPUSubtarget &ST, uint32_t Reg,
                                          bool CrossFile,
                                          const TargetRegisterClass *RC) {
  Reg = toArchReg(MCRegister(Reg));
  unsigned Gen = ST.getTripleGeneration();
  if (LLVM_LIKELY(!RC && Gen >= 5 && Reg < NumArchRegs)) {
    // Packs the facts that appendOverlaps reads into four bits: generation 6 with a single pool,
    // not exempt and with CrossFile set gives 8 + 4 + 1 = 13. A new fact or generation test there
    // needs another bit here and a larger OverlapTables, or different subtargets would share one
    // table.
    unsigned Mode = unsigned(Gen >= 6) << 3 |
                    unsigned(ST.hasSinglePoolRegFile()) << 2 |
                    unsigned(ST.getCrossFiberExempt()) << 1 | unsigned(CrossFile);
    const OverlapTable *T = OverlapTables[Mode].load(std::memory_order_acquire);
    if (LLVM_UNLIKELY(!T))
      T = buildOverlapTable(Mode, ST, CrossFile);
    unsigned N = T->Count[Reg];
    // A register without a class falls through to computeOverlaps, where getPhysRegClass reports
    // it.
    if (LLVM_LIKELY(N != OverlapTable::NoClass)) {
      size_t Old = List.size();
      List.resize_for_overwrite(Old + N);
      std::copy(T->List[Reg], T->List[Reg] + N, List.begin() + Old);
      return !List.empty();
    }
  }
  return computeOverlaps(List, ST, Reg, CrossFile, RC);
}

// The run is made of consecutive numbers, and a First of 0, no register, appends nothing.
void VGPURegisterInfo::appendRegRange(uint32_t First, unsigned Count,
                                      SmallVectorImpl<unsigned> &List) {
  if (First == 0)
    return;
  for (unsigned I = 0; I != Count; ++I)
    List.push_back(First + I);
}

const TargetRegisterClass *
VGPURegisterInfo::getRegClassForValueKind(unsigned Kind, MVT VT, bool Scalar) {
  // Overrides Kind, but for the two 32-bit types only; a scalar i64 is still classified by its
  // kind.
  if (Scalar && (VT == MVT::i32 || VT == MVT::f32))
    return &VGPU::SGPRCRegClass;
  bool Full = VT == MVT::i32 || VT == MVT::i64 || VT == MVT::f32;
  switch (Kind) {
  case 0: case 1: case 7: case 11: case 14: case 15: case 16: case 17:
  case 18: case 27:
    return Full ? &VGPU::FullCCRegClass : &VGPU::HalfCCRegClass;
  case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 12: case 13:
  case 19: case 20:
    return Full ? &VGPU::FullRCRegClass : &VGPU::HalfRCRegClass;
  // This kind and the two after it exist only in full precision, so a narrower type gives null, as
  // an unlisted kind does. Callers must be ready for it.
  case 22:
    return Full ? &VGPU::FullRCRegClass : nullptr;
  case 28:
    return Full ? &VGPU::UGPRCRegClass : nullptr;
  case 29:
    return Full ? &VGPU::FullCCRegClass : nullptr;
  default:
    return nullptr;
  }
}

bool VGPURegisterInfo::classHoldsType(const TargetRegisterClass *RC,
                                      MVT VT) const {
  for (auto I = legalclasstypes_begin(*RC), E = legalclasstypes_end(*RC);
       I != E; ++I) {
    MVT T = *I;
    if (T == VT)
      return true;
    // Or one of the type's vectors of two, three, four or eight elements.
    if (T.isVector() && T.getVectorElementType() == VT)
      return true;
  }
  return false;
}

// Two classes outside these three groups give false, even when A and B are the same class.
bool VGPURegisterInfo::isSamePrecisionClass(const TargetRegisterClass *A,
                                            const TargetRegisterClass *B) {
  return (isFullPrecisionRC(A) && isFullPrecisionRC(B)) ||
         (isHalfPrecisionRC(A) && isHalfPrecisionRC(B)) ||
         (vgpu_detail::isRegClassOneOf<VGPU::ByteRCRegClassID>(A) &&
          vgpu_detail::isRegClassOneOf<VGPU::ByteRCRegClassID>(B));
}

// The answers describe the whole module, not just F: a fiber id used in any function counts for
// all. They are kept apart from getReservedRegsFor so that a caller can reuse them or fill them in
// itself.
VGPUReservedRegInputs
VGPURegisterInfo::getReservedRegInputs(const Function &F) {
  VGPUReservedRegInputs In;
  const Module &M = *F.getParent();
  unsigned Defined = 0;
  for (const Function &G : M) {
    if (!G.isDeclaration())
      ++Defined;
    // A declaration that nothing uses does not count, and the |= keeps a use found under the other
    // name.
    if (G.getName() == "llvm.opencl.get.local.linear.id" ||
        G.getName() == "llvm.vgpu.get.fiber.id")
      In.FiberId |= !G.use_empty();
  }
  In.Subroutine = VGPU::isKind0Or2Or3(M) || VGPU::isShaderKindInMidSet(M) ||
                  Defined > 1;
  return In;
}

BitVector VGPURegisterInfo::getReservedRegsFor(const Function &F,
                                               const VGPUReservedRegInputs &In) {
  BitVector Reserved(VGPU::NUM_TARGET_REGS);
  // The constant slots: two runs of consecutive register numbers, set a word
  // at a time (the code generator asks for the set many times a function).
  static_assert(VGPU::CS4095 == VGPU::CS0 + NumConstSlots - 1 &&
                    VGPU::HCS4095 == VGPU::HCS0 + NumConstSlots - 1,
                "the constant slots are consecutive registers");
  // The end of the range is exclusive. Bits are indexed by LLVM register numbers, hence CS0 and
  // HCS0 rather than slot numbers.
  Reserved.set(VGPU::CS0, VGPU::CS0 + NumConstSlots);
  Reserved.set(VGPU::HCS0, VGPU::HCS0 + NumConstSlots);
  const Module &M = *F.getParent();
  auto reserveSubroutineRegs = [&] {
    Reserved.set(VGPU::R0_a);
    Reserved.set(VGPU::R0_b);
    Reserved.set(VGPU::R0_c);
    if (In.FiberId)
      Reserved.set(VGPU::R1_a);
  };
  // In this language the subroutine registers are reserved in every function, main included; in
  // the others main is left out.
  if (VGPU::getShaderLanguage(M) == 7) {
    if (In.Subroutine)
      reserveSubroutineRegs();
    for (unsigned R : {VGPU::UR0_a, VGPU::UR0_b, VGPU::UR0_c, VGPU::UR3_a,
                       VGPU::UR3_d})
      Reserved.set(R);
  } else if (In.Subroutine && F.getName() != "main") {
    reserveSubroutineRegs();
  }
  if (VGPU::isLang7Kind14(M) &&
      M.getGlobalVariable("__vorx_rs_local_rand_seed", /*AllowLocal=*/true))
    Reserved.set(VGPU::R6_a);
  if (In.CallFrameR0W)
    Reserved.set(VGPU::R0_d);
  return Reserved;
}

// Walks the module's functions on each call to gather the inputs.
BitVector VGPURegisterInfo::getReservedRegs(const MachineFunction &MF) const {
  const Function &F = MF.getFunction();
  return getReservedRegsFor(F, getReservedRegInputs(F));
}

// The generated initializer is static to the file that includes it, so other files reach it
// through this wrapper.
void llvm::initVGPUMCRegisterInfo(MCRegisterInfo *RI) {
  InitVGPUMCRegisterInfo(RI, VGPU::HW_WIID);
}

// Called by LLVM when NewReg takes over from Reg, so that the hint outlives the replaced register.
// A hint NewReg already carries wins, and Kind and Word both 0 means there is none.
void VGPURegisterInfo::updateRegAllocHint(Register Reg, Register NewReg,
                                          MachineFunction &MF) const {
  if (!Reg.isVirtual() || !NewReg.isVirtual())
    return;
  VGPURegHint H = VGPUInstrInfo::getRegHint(MF, Reg);
  if (!H.Kind && !H.Word)
    return;
  VGPURegHint N = VGPUInstrInfo::getRegHint(MF, NewReg);
  if (N.Kind || N.Word)
    return;
  VGPUInstrInfo::setRegHint(MF, NewReg, H);
}

// The first register of Reg's run of two or more (hint kinds 1, 3, 4, 5),
// or none.
static Register runStart(const MachineFunction &MF, Register Reg) {
  if (!Reg.isVirtual())
    return Register();
  VGPURegHint H = VGPUInstrInfo::getRegHint(MF, Reg);
  if (!(H.Kind == 1 || (H.Kind >= 3 && H.Kind <= 5)) || !(H.Word & 0xFFFF))
    return Register();
  // The member's position sits in bits 8 to 15, and members have consecutive indices: a Word of
  // 0x0204 on virtual register 12 gives position 2 and start 10. The test below keeps the
  // subtraction from wrapping.
  unsigned Pos = (H.Word >> 8) & 0xFF;
  if (Pos > Reg.virtRegIndex())
    return Register();
  return Register::index2VirtReg(Reg.virtRegIndex() - Pos);
}

// A copy into or out of a run joins only when the join keeps the member's
// number: otherwise the run's numbers no longer line up and its members
// are placed one by one. The coalescer keeps the larger of two intervals,
// the copy's destination when both are as large.
bool VGPURegisterInfo::shouldCoalesce(MachineInstr *MI,
                                      const TargetRegisterClass *,
                                      unsigned, const TargetRegisterClass *,
                                      unsigned, const TargetRegisterClass *,
                                      LiveIntervals &LIS) const {
  if (!MI->isCopy())
    return true;
  const MachineFunction &MF = *MI->getMF();
  const MachineOperand &D = MI->getOperand(0), &S = MI->getOperand(1);
  Register A = runStart(MF, D.getReg()), B = runStart(MF, S.getReg());
  if (!A && !B)
    return true;
  // One joined register cannot keep the numbers of two members, even of the same run.
  if (A && B)
    return false;
  if (!D.getReg().isVirtual() || !S.getReg().isVirtual())
    return true;
  // Without both whole-register intervals the surviving number cannot be predicted, so the copy
  // stays.
  if (D.getSubReg() || S.getSubReg() || !LIS.hasInterval(D.getReg()) ||
      !LIS.hasInterval(S.getReg()))
    return false;
  // size() counts live segments. The comparison is strict because a tie keeps the destination.
  bool KeepsSource =
      LIS.getInterval(S.getReg()).size() > LIS.getInterval(D.getReg()).size();
  // Exactly one side is in a run here, and B set means it is the source. With 3 source segments
  // against 2, a source member survives and the join is allowed; at 2 against 2 it is refused,
  // while a destination member would be kept.
  return KeepsSource == bool(B);
}
