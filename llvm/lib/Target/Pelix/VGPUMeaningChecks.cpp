//===- VGPUMeaningChecks.cpp - Checks of what the machine code means -----===//

#include "VGPUMeaningChecks.h"

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <map>
#include <set>

using namespace llvm;

// Checks machine functions for code that is well formed but reads the wrong register, constant or
// address. The option's list is parsed into a bit mask, one bit for each group of checks. A check
// returns an empty string when it finds nothing, or else a message for the first violation, built
// in most cases by refuse from the function, the instruction and the broken rule. The frame check
// needs two steps: findStackBaseSetups must run while the stack base's global is still an operand,
// and its result is handed to checkFrameAccesses later. The operand check can also run as a pass,
// which turns the message into a fatal error.
static cl::opt<std::string> MeaningChecks(
    "vgpu-meaning-checks",
    cl::desc("Check what the machine code means: operands, inputs, frame, "
             "consts, addresses (comma-separated) or all"),
    cl::init(""), cl::Hidden);

// Names must match exactly, with no blanks around them. Empty parts are dropped, so
// "frame,,consts" is accepted and an empty list succeeds with a mask of 0. At an unknown name it
// returns false, with Mask holding the bits found up to there, so the caller must look at the
// result first.
bool llvm::parseVGPUMeaningChecks(const std::string &List, unsigned &Mask) {
  static const std::pair<const char *, unsigned> Names[] = {
      {"operands", VGPUCheckOperands}, {"inputs", VGPUCheckInputs},
      {"frame", VGPUCheckFrame},       {"consts", VGPUCheckConsts},
      {"addresses", VGPUCheckAddresses}, {"all", VGPUCheckAll}};
  Mask = 0;
  SmallVector<StringRef, 6> Parts;
  StringRef(List).split(Parts, ',', -1, false);
  for (StringRef P : Parts) {
    unsigned Bit = 0;
    for (const auto &[N, B] : Names)
      if (P == N)
        Bit = B;
    if (!Bit)
      return false;
    Mask |= Bit;
  }
  return true;
}

// A list with an unknown name gives 0, not the bits of the names that were recognised.
unsigned llvm::getVGPUMeaningChecks() {
  unsigned Mask = 0;
  if (MeaningChecks.empty() || !parseVGPUMeaningChecks(MeaningChecks, Mask))
    return 0;
  return Mask;
}

namespace {

std::string printInstr(const MachineInstr &MI) {
  std::string S;
  raw_string_ostream OS(S);
  MI.print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false, /*SkipDebugLoc=*/true,
           /*AddNewLine=*/false);
  return StringRef(S).trim().str();
}

// The instruction must belong to a function, whose name opens the message.
std::string refuse(const MachineInstr &MI, const Twine &Rule) {
  return "in " + MI.getMF()->getName().str() + ", '" + printInstr(MI) +
         "': " + Rule.str();
}

// The precision of the register an operand names: 0 none of the register
// files, 1 half, 2 full.
unsigned regWidth(const MachineRegisterInfo &MRI, Register R) {
  if (R.isVirtual()) {
    const TargetRegisterClass *RC = MRI.getRegClassOrNull(R);
    if (!RC)
      return 0;
    // Byte registers count as half. The HWRC class is left out of the full ones below and so gets
    // 0, which exempts it from the width check.
    if (VGPURegisterInfo::isHalfPrecisionRC(RC) || RC == &VGPU::ByteRCRegClass)
      return 1;
    if (VGPURegisterInfo::isFullPrecisionRC(RC) && RC != &VGPU::HWRCRegClass)
      return 2;
    return 0;
  }
  if (!R.isPhysical())
    return 0;
  // For physical registers the constant slots are tried first, then the ranges of the register
  // files. The range tests rely on the numbering of the architecture registers, where each file
  // runs without a break from its first to its last name.
  uint32_t A = VGPURegisterInfo::toArchReg(R);
  if (VGPURegisterInfo::isFullSlot(A))
    return 2;
  if (VGPURegisterInfo::isHalfSlot(A))
    return 1;
  if (A >= VGPU::HR0_a && A <= VGPU::HUR7_d)
    return 1;
  if ((A >= VGPU::R0_a && A <= VGPU::R47_d) ||
      (A >= VGPU::SR0_a && A <= VGPU::SR7_d) ||
      (A >= VGPU::UR0_a && A <= VGPU::UR7_d))
    return 2;
  return 0;
}

// The same register ranges as in regWidth, but without the constant slots.
bool isGeneralReg(uint32_t A) {
  return (A >= VGPU::HR0_a && A <= VGPU::HUR7_d) ||
         (A >= VGPU::R0_a && A <= VGPU::R47_d) ||
         (A >= VGPU::SR0_a && A <= VGPU::SR7_d) ||
         (A >= VGPU::UR0_a && A <= VGPU::UR7_d);
}

const char *widthName(unsigned W) { return W == 1 ? "half" : "full"; }

} // namespace

// ---------------------------------------------------------------------------
// operands

std::string llvm::checkOperandWidth(const MachineInstr &MI) {
  // Instructions outside a function or with an opcode that is not the target's own pass unchecked.
  if (!MI.getMF() || !VGPUInstrInfo::isTargetOpcode(MI.getOpcode()))
    return "";
  const MachineRegisterInfo &MRI = MI.getMF()->getRegInfo();
  // Operands beyond those the instruction description lists have no described width, so the
  // shorter count is the limit.
  unsigned E = std::min<unsigned>(MI.getNumExplicitOperands(),
                                  MI.getDesc().getNumOperands());
  for (unsigned N = 0; N != E; ++N) {
    const MachineOperand &MO = MI.getOperand(N);
    if (!MO.isReg() || !MO.getReg() || MO.isUndef())
      continue;
    unsigned Want = getVGPUOperandWidth(MI, N);
    // A width of 0 on either side means unknown, and an operand is refused when both widths are
    // known and differ. An instruction that takes a full register (2) but names a half one (1) is
    // reported.
    unsigned Have = Want ? regWidth(MRI, MO.getReg()) : 0;
    if (Want && Have && Want != Have)
      return refuse(MI, "operand " + Twine(N) + " is a " + widthName(Have) +
                            " register where the instruction takes a " +
                            widthName(Want) + " one");
  }
  return "";
}

// Works before and after register allocation, since regWidth handles virtual and physical
// registers.
std::string llvm::checkOperandWidths(const MachineFunction &MF) {
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      if (std::string W = checkOperandWidth(MI); !W.empty())
        return W;
  return "";
}

// ---------------------------------------------------------------------------
// inputs

namespace {

bool isInterpolation(const MachineInstr &MI) {
  return MI.getOpcode() == VGPU::BARYi || MI.getOpcode() == VGPU::IBARY;
}

// The first coordinate register an interpolation reads.
Register interpolationCoordinate(const MachineInstr &MI) {
  // The search starts after the results, so a register the interpolation writes is not taken for
  // its coordinate. With no physical register among the inputs, the empty Register returned tests
  // as false in the callers.
  for (unsigned N = MI.getNumExplicitDefs(), E = MI.getNumExplicitOperands();
       N != E; ++N)
    if (MI.getOperand(N).isReg() && MI.getOperand(N).getReg().isPhysical())
      return MI.getOperand(N).getReg();
  return Register();
}

} // namespace

// Finds interpolations that would pair a first coordinate from the hardware with a second one the
// program has overwritten. It computes which hardware registers may have been written on some path
// to each block, then walks each block once more and tests at every interpolation. It applies
// after register allocation, when no virtual registers are left.
std::string llvm::checkHardwareInputs(const MachineFunction &MF) {
  if (MF.empty() || !MF.getProperties().hasProperty(
                        MachineFunctionProperties::Property::NoVRegs))
    return "";
  // The registers the hardware fills: the entry's live-ins of the register
  // files; an interpolation that reads its first coordinate from such a
  // register reads the pair from the next one too.
  const MachineBasicBlock &Entry = MF.front();
  DenseSet<uint32_t> Hardware;
  for (const auto &LI : Entry.liveins()) {
    uint32_t A = VGPURegisterInfo::toArchReg(LI.PhysReg);
    if (isGeneralReg(A))
      Hardware.insert(A);
  }
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      if (isInterpolation(MI))
        if (Register C = interpolationCoordinate(MI)) {
          // If a live-in register A is read as the first coordinate, A + 1 is filled by the
          // hardware too, even when the entry block does not list it.
          uint32_t A = VGPURegisterInfo::toArchReg(C);
          if (Hardware.count(A) && isGeneralReg(A + 1))
            Hardware.insert(A + 1);
        }
  if (Hardware.empty())
    return "";
  // The registers of that set that may have been written, per block end.
  std::vector<uint32_t> Regs(Hardware.begin(), Hardware.end());
  // Gives each tracked register a bit position, so the sets below are N bits wide instead of
  // covering the whole register file.
  DenseMap<uint32_t, unsigned> Index;
  for (unsigned I = 0; I != Regs.size(); ++I)
    Index[Regs[I]] = I;
  unsigned N = Regs.size();
  auto addDefs = [&](const MachineInstr &MI, BitVector &Out) {
    for (const MachineOperand &MO : MI.operands())
      if (MO.isReg() && MO.isDef() && MO.getReg().isPhysical()) {
        auto It = Index.find(VGPURegisterInfo::toArchReg(MO.getReg()));
        if (It != Index.end())
          Out.set(It->second);
      }
  };
  DenseMap<const MachineBasicBlock *, BitVector> MayOut;
  // Every block gets an empty set up front, so blockEntry finds one of the right width even for a
  // predecessor not yet visited.
  for (const MachineBasicBlock &MBB : MF)
    MayOut[&MBB] = BitVector(N);
  auto blockEntry = [&](const MachineBasicBlock &MBB) {
    BitVector May(N);
    // A union, not an intersection: a write on one incoming path is enough to lose the hardware's
    // value.
    for (const MachineBasicBlock *P : MBB.predecessors())
      May |= MayOut[P];
    return May;
  };
  ReversePostOrderTraversal<const MachineFunction *> RPO(&MF);
  // Repeats until no block's set changes. The sets only gain bits, so this ends; reverse
  // post-order visits most predecessors first, and further rounds serve mainly to carry writes
  // around loops.
  for (bool Changed = true; Changed;) {
    Changed = false;
    for (const MachineBasicBlock *MBB : RPO) {
      BitVector May = blockEntry(*MBB);
      for (const MachineInstr &MI : *MBB)
        addDefs(MI, May);
      if (May != MayOut[MBB]) {
        MayOut[MBB] = May;
        Changed = true;
      }
    }
  }
  for (const MachineBasicBlock &MBB : MF) {
    BitVector May = blockEntry(MBB);
    auto written = [&](uint32_t A) {
      auto It = Index.find(A);
      return It != Index.end() && May.test(It->second);
    };
    for (const MachineInstr &MI : MBB) {
      if (isInterpolation(MI))
        if (Register C = interpolationCoordinate(MI)) {
          uint32_t A = VGPURegisterInfo::toArchReg(C);
          // Refused when the first coordinate is untouched and the second may have been written.
          // If both were written, the program supplies the pair itself, and nothing is reported.
          if (Hardware.count(A) && !written(A) && written(A + 1))
            return refuse(MI, "the barycentric pair's second coordinate " +
                                  VGPURegisterInfo::printRegWithComponent(A + 1) +
                                  " is written before the interpolation reads "
                                  "the hardware's value");
        }
      // Definitions are added after the test because an instruction reads its inputs before it
      // writes its results; an interpolation may overwrite its own coordinates.
      addDefs(MI, May);
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// frame

namespace {

// What a register holds as an address: a frame offset (exact or not), a
// global's address, a constant, or nothing known.
struct AddrValue {
  // Cycle marks a walk that came back to a block it is still working on, so that path adds no
  // value of its own. Offset is a known distance only while Exact is set; otherwise the kind alone
  // can be relied on.
  enum KindT { Unknown, Frame, Global, Const, Cycle } Kind = Unknown;
  int64_t Offset = 0;
  bool Exact = true;
  const GlobalValue *G = nullptr;
};

AddrValue addOffset(AddrValue V, int64_t C) {
  if (V.Kind == AddrValue::Frame || V.Kind == AddrValue::Const ||
      V.Kind == AddrValue::Global)
    V.Offset += C;
  return V;
}

AddrValue merge(const AddrValue &A, const AddrValue &B) {
  // The other path gives the kind, but the loop may move the address on each turn, so the offset
  // is no longer exact.
  if (A.Kind == AddrValue::Cycle) {
    AddrValue R = B;
    R.Exact = false;
    return R;
  }
  if (B.Kind == AddrValue::Cycle) {
    AddrValue R = A;
    R.Exact = false;
    return R;
  }
  // Where a frame address meets a global's, the global wins, so that checkFrameAccesses reports
  // the access. Other mixed kinds become Unknown.
  if (A.Kind != B.Kind)
    return (A.Kind == AddrValue::Frame || B.Kind == AddrValue::Frame) &&
                   (A.Kind == AddrValue::Global || B.Kind == AddrValue::Global)
               ? AddrValue{AddrValue::Global, 0, false,
                           A.Kind == AddrValue::Global ? A.G : B.G}
               : AddrValue{};
  AddrValue R = A;
  // Frame offsets 16 and 32 merge to a frame address that is not exact: it still counts as a frame
  // address, but its bounds are not tested.
  R.Exact = A.Exact && B.Exact && A.Offset == B.Offset && A.G == B.G;
  return R;
}

bool isStackStartGlobal(const MachineOperand &MO) {
  return MO.isGlobal() && MO.getGlobal()->getName().starts_with("StackStartAddr");
}

// Finds what a register holds by walking backwards from a use to the nearest definition, through
// the predecessors where the block has none, and then through the operands of that definition.
// valueBefore and valueOfDef call each other by way of operandValue. Results are remembered for
// each pair of block and register, so the function must not change while a tracer is in use, and
// both the function and the StackBases set must outlive it.
class AddressTracer {
public:
  AddressTracer(const MachineFunction &MF,
                const DenseSet<const MachineInstr *> &StackBases)
      : MF(MF), StackBases(StackBases) {}

  // The value of arch register A just before position It of MBB.
  AddrValue valueBefore(const MachineBasicBlock &MBB,
                        MachineBasicBlock::const_iterator It, uint32_t A,
                        unsigned Depth = 0) {
    while (It != MBB.begin()) {
      --It;
      for (const MachineOperand &MO : It->defs())
        if (MO.isReg() && MO.getReg().isPhysical() &&
            VGPURegisterInfo::toArchReg(MO.getReg()) == A)
          return valueOfDef(*It, Depth);
    }
    // A stack pointer not written earlier in this block is taken as the start of the frame,
    // without a search of the predecessors.
    if (A == VGPU::HW_SP)
      return AddrValue{AddrValue::Frame, 0, true, nullptr};
    // The key stands for the register's value on entry to the block, as the walk above found no
    // definition before the starting point.
    auto Key = std::make_pair(&MBB, A);
    if (OnPath.count(Key))
      return AddrValue{AddrValue::Cycle};
    // Depth counts the definitions followed, not the blocks walked: a base
    // set once in the entry block reaches accesses any number of blocks on.
    if (MBB.pred_empty() || Depth > 64 || OnPath.size() > 4096)
      return AddrValue{};
    auto Memo = Done.find(Key);
    if (Memo != Done.end())
      return Memo->second;
    // The pair stays in OnPath while its predecessors are searched, which is how a loop back to it
    // is recognised.
    OnPath.insert(Key);
    bool First = true;
    AddrValue V{AddrValue::Cycle};
    for (const MachineBasicBlock *P : MBB.predecessors()) {
      AddrValue PV = valueBefore(*P, P->end(), A, Depth);
      // The first predecessor's value replaces the starting Cycle instead of being merged with it,
      // since merging would make every result inexact.
      V = First ? PV : merge(V, PV);
      First = false;
    }
    OnPath.erase(Key);
    // A Cycle result depends on the path that led here, so it is not remembered; from another
    // starting point the same block may give a real value.
    if (V.Kind != AddrValue::Cycle)
      Done[Key] = V;
    return V;
  }

private:
  AddrValue operandValue(const MachineInstr &MI, unsigned N, unsigned Depth) {
    const MachineOperand &MO = MI.getOperand(N);
    if (MO.isImm())
      return AddrValue{AddrValue::Const, MO.getImm(), true, nullptr};
    if (MO.isGlobal()) {
      if (isStackStartGlobal(MO))
        return AddrValue{AddrValue::Frame, MO.getOffset(), true, nullptr};
      return AddrValue{AddrValue::Global, MO.getOffset(), true, MO.getGlobal()};
    }
    if (MO.isFI())
      return AddrValue{AddrValue::Frame,
                       MF.getFrameInfo().getObjectOffset(MO.getIndex()), true,
                       nullptr};
    // Following a register to its definition adds one to Depth, which bounds chains of definitions
    // apart from the number of blocks crossed.
    if (MO.isReg() && MO.getReg().isPhysical())
      return valueBefore(*MI.getParent(), MI.getIterator(),
                         VGPURegisterInfo::toArchReg(MO.getReg()), Depth + 1);
    return AddrValue{};
  }

  // Understands stack base set-ups, copies, moves and integer adds. Any other definition makes the
  // value Unknown, which checkFrameAccesses refuses as a base.
  AddrValue valueOfDef(const MachineInstr &MI, unsigned Depth) {
    if (Depth > 64)
      return AddrValue{};
    unsigned Opc = MI.getOpcode();
    unsigned S = MI.getNumExplicitDefs();
    // The stack base's set-up, its global now the number the encoder gave
    // it: the frame starts there.
    if (StackBases.count(&MI)) {
      // An operand that is still not a number counts as offset 0.
      const MachineOperand &MO = MI.getOperand(S);
      return AddrValue{AddrValue::Frame, MO.isImm() ? MO.getImm() : 0, true,
                       nullptr};
    }
    // A copy has its source at operand 1; the moves have theirs right after the results.
    if (MI.isCopy() || Opc == VGPU::IMOVri || Opc == VGPU::IMOVrr ||
        Opc == VGPU::FMOVrr)
      return operandValue(MI, MI.isCopy() ? 1 : S, Depth);
    // Adding the constant 8 to an exact frame offset of 16 gives an exact frame offset of 24.
    if (Opc == VGPU::IADDri || Opc == VGPU::IADDrr) {
      AddrValue A = operandValue(MI, S, Depth);
      AddrValue B = operandValue(MI, S + 1, Depth);
      // Passing Cycle on lets the merge at the loop's head settle the value. For a pointer that
      // starts at frame offset 0 and grows by 4 each turn, the back edge gives Cycle, and the
      // merge yields a frame address that is not exact.
      if (A.Kind == AddrValue::Cycle || B.Kind == AddrValue::Cycle)
        return AddrValue{AddrValue::Cycle};
      if (B.Kind == AddrValue::Const)
        return addOffset(A, B.Exact ? B.Offset : 0);
      if (A.Kind == AddrValue::Const)
        return addOffset(B, A.Offset);
      // A base plus an index: the base's kind, no longer exact.
      for (AddrValue *V : {&A, &B})
        if (V->Kind == AddrValue::Frame || V->Kind == AddrValue::Global) {
          V->Exact = false;
          return *V;
        }
      return AddrValue{};
    }
    return AddrValue{};
  }

  const MachineFunction &MF;
  const DenseSet<const MachineInstr *> &StackBases;
  std::set<std::pair<const MachineBasicBlock *, uint32_t>> OnPath;
  std::map<std::pair<const MachineBasicBlock *, uint32_t>, AddrValue> Done;
};

bool isPrivateAccess(const MachineInstr &MI) {
  return MI.mayLoadOrStore() && VGPUInstrInfo::isPrivateOrGenericMem(MI) &&
         VGPUInstrInfo::getMemAddrSpace(MI) == 4;
}

} // namespace

std::string llvm::checkFrameIndexesGone(const MachineFunction &MF) {
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      for (const MachineOperand &MO : MI.operands())
        if (MO.isFI())
          return refuse(MI, "a frame index reaches the encoder");
  return "";
}

// Recognises the set-ups by the global they name, so it must run before that operand is replaced
// by a number. The set holds instruction pointers, which stay valid as long as those instructions
// are not erased.
DenseSet<const MachineInstr *>
llvm::findStackBaseSetups(const MachineFunction &MF) {
  DenseSet<const MachineInstr *> Out;
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      if (MI.getOpcode() == VGPU::IMOVri &&
          llvm::any_of(MI.explicit_operands(), isStackStartGlobal))
        Out.insert(&MI);
  return Out;
}

// Checks in three stages: no frame index is left, no two live frame objects overlap, and each
// private access goes through a frame address and, where the offset is known, stays within
// ScratchBytes.
std::string
llvm::checkFrameAccesses(const MachineFunction &MF, uint64_t ScratchBytes,
                         const DenseSet<const MachineInstr *> &StackBases) {
  if (std::string W = checkFrameIndexesGone(MF); !W.empty())
    return W;
  // No two live frame objects share bytes.
  const MachineFrameInfo &MFI = MF.getFrameInfo();
  std::vector<std::pair<int64_t, int>> Objects;
  // The index range begins with the fixed objects, which have negative indices, so they are
  // compared as well. Dead, empty and variable-sized objects have no fixed bytes to share.
  for (int I = MFI.getObjectIndexBegin(), E = MFI.getObjectIndexEnd(); I != E;
       ++I)
    if (!MFI.isDeadObjectIndex(I) && MFI.getObjectSize(I) > 0 &&
        !MFI.isVariableSizedObjectIndex(I))
      Objects.push_back({MFI.getObjectOffset(I), I});
  llvm::sort(Objects);
  // Comparing neighbours is enough once the objects are sorted by offset: an object that reaches
  // into a later one also reaches into the one right after it. With 8 bytes at offset 0, a next
  // object at 4 is refused and one at 8 is accepted.
  for (size_t K = 1; K < Objects.size(); ++K) {
    const auto &[PO, PI] = Objects[K - 1];
    const auto &[O, I] = Objects[K];
    if (PO + MFI.getObjectSize(PI) > O)
      return "in " + MF.getName().str() + ": frame objects " + Twine(PI).str() +
             " and " + Twine(I).str() + " share an address (" +
             Twine(O).str() + ")";
  }
  AddressTracer T(MF, StackBases);
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB) {
      if (!isPrivateAccess(MI))
        continue;
      unsigned S = MI.getNumExplicitDefs();
      if (S + 1 >= MI.getNumExplicitOperands())
        continue;
      // The base and the offset are the first two operands after the results; accesses with fewer
      // operands were skipped above.
      const MachineOperand &Base = MI.getOperand(S), &Off = MI.getOperand(S + 1);
      // Stays Unknown, and is refused below, when the base is neither a physical register nor an
      // immediate. An immediate base is itself a frame offset.
      AddrValue V;
      if (Base.isReg() && Base.getReg().isPhysical())
        V = T.valueBefore(MBB, MI.getIterator(),
                          VGPURegisterInfo::toArchReg(Base.getReg()));
      else if (Base.isImm())
        V = AddrValue{AddrValue::Frame, Base.getImm(), true, nullptr};
      // Tested ahead of the general refusal so that the message can name the global.
      if (V.Kind == AddrValue::Global)
        return refuse(MI, "the private access goes through the address of " +
                              V.G->getName() + ", not a frame address");
      if (V.Kind != AddrValue::Frame)
        return refuse(MI, "the private access has no frame address");
      if (!ScratchBytes)
        return refuse(MI, "a private access with a scratch size of 0");
      // Without an exact base and an immediate offset there is no position to compare, so such an
      // access is checked for its kind of address alone.
      if (!V.Exact || !Off.isImm())
        continue;
      int64_t At = V.Offset + Off.getImm();
      // An access counts as at least one component, of 2 bytes if the opcode name starts with H
      // and 4 otherwise. Four components of 4 bytes at offset 16 just fit a scratch of 32 bytes;
      // at offset 20 they would end at 36 and are refused.
      unsigned N = std::max(1u, VGPUInstrInfo::getMemNumComponents(MI));
      unsigned Elem = VGPUInstrInfo::getOpcodeName(MI.getOpcode())[0] == 'H' ? 2 : 4;
      // The negative case comes first because the cast to unsigned would turn it into a huge
      // number.
      if (At < 0 || uint64_t(At) + N * Elem > ScratchBytes)
        return refuse(MI, "the private access at " + Twine(At) +
                              " lies outside the scratch of " +
                              Twine(ScratchBytes) + " bytes");
    }
  return "";
}

// ---------------------------------------------------------------------------
// consts

namespace {

// The literal global a constant-file fake definition names: a constant of
// the constant address space initialised with a number or a vector of them.
const GlobalVariable *literalOf(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (Opc != VGPU::IFAKEMOVri && Opc != VGPU::IFAKEMOV2ri &&
      Opc != VGPU::IFAKEMOV3ri && Opc != VGPU::IFAKEMOV4ri)
    return nullptr;
  // The first global operand decides: if it does not qualify, the instruction is not treated as a
  // literal and goes through the ordinary check of constant reads.
  for (const MachineOperand &MO : MI.operands())
    if (MO.isGlobal()) {
      auto *G = dyn_cast<GlobalVariable>(MO.getGlobal());
      if (!G || !G->isConstant() || !G->hasInitializer() ||
          G->getAddressSpace() != 2)
        return nullptr;
      Type *T = G->getValueType();
      Type *E = T->isVectorTy() ? cast<VectorType>(T)->getElementType() : T;
      return E->isIntegerTy() || E->isFloatingPointTy() ? G : nullptr;
    }
  return nullptr;
}

// Component K of a literal as bits and width; false when it has none
// (the fourth component of a three-element vector) or it is wider than a
// component.
bool literalBits(const Constant *Init, unsigned K, uint32_t &Bits,
                 unsigned &Width) {
  // A scalar literal has component 0 alone. Past the end of a vector getAggregateElement returns
  // null, which the null-tolerant casts below turn into false.
  const Constant *E = Init;
  if (Init->getType()->isVectorTy())
    E = Init->getAggregateElement(K);
  else if (K)
    return false;
  APInt A;
  if (auto *CI = dyn_cast_or_null<ConstantInt>(E))
    A = CI->getValue();
  else if (auto *CF = dyn_cast_or_null<ConstantFP>(E))
    A = CF->getValueAPF().bitcastToAPInt();
  else
    return false;
  if (A.getBitWidth() > 32)
    return false;
  // Bits are zero-extended: a half-precision 1.0 gives Bits 0x3C00 and Width 16.
  Bits = uint32_t(A.getZExtValue());
  Width = A.getBitWidth();
  return true;
}

std::string constName(uint32_t Slot) {
  return VGPURegisterInfo::printRegWithComponent(Slot);
}

std::string hexWord(uint32_t W) {
  std::string S;
  // The width of 10 includes the 0x prefix, so a word prints with all eight digits.
  raw_string_ostream(S) << format_hex(W, 10);
  return S;
}

} // namespace

// Checks that each constant register read has a source. A literal's definition must name a slot
// within the literal's own range, with matching bits in the table; any other read must hit a slot
// that the records fill or that a constant store in this function writes. The stores are gathered
// from the whole function first, so their position relative to the read plays no part.
std::string llvm::checkConstantReads(const MachineFunction &MF,
                                     const VGPUFilledConsts &Filled) {
  // The constant registers the function's own constant-file stores write
  // (the preamble's results).
  DenseSet<uint32_t> Stored;
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      if (VGPUInstrInfo::isConstStore(MI))
        if (MI.getNumOperands() > 8 && MI.getOperand(0).isReg() &&
            MI.getOperand(0).getReg().isPhysical() && MI.getOperand(8).isImm())
          for (int64_t K = 0; K < MI.getOperand(8).getImm() && K < 4; ++K)
            Stored.insert(
                VGPURegisterInfo::toArchReg(MI.getOperand(0).getReg()) +
                uint32_t(K));
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB) {
      // A literal's register holds the literal's bits: the register is one
      // of the literal's slots, and the table gives it that component.
      if (const GlobalVariable *G = literalOf(MI)) {
        auto At = Filled.LiteralSlots.find(G);
        for (const MachineOperand &MO : MI.defs()) {
          if (!MO.isReg() || !MO.getReg().isPhysical())
            continue;
          uint32_t A = VGPURegisterInfo::toArchReg(MO.getReg());
          bool Full = VGPURegisterInfo::isFullSlot(A);
          if (!Full && !VGPURegisterInfo::isHalfSlot(A))
            continue;
          if (At == Filled.LiteralSlots.end())
            return refuse(MI, "the literal " + G->getName() + " is read from " +
                                  constName(A) + ", and no record places it");
          uint32_t First = At->second;
          unsigned N = G->getValueType()->isVectorTy()
                           ? cast<FixedVectorType>(G->getValueType())
                                 ->getNumElements()
                           : 1;
          // The top four bits of a register number tell the register file and the low 28 the index
          // in it, so both numbers must agree in the top bits. A three-element vector is given
          // four slots: with First at index 8, indices 8 to 11 are accepted.
          if ((First & 0xF0000000) != (A & 0xF0000000) || A < First ||
              A >= First + (N == 3 ? 4 : N))
            return refuse(MI, "the literal " + G->getName() + " is read from " +
                                  constName(A) + ", outside its slot " +
                                  constName(First));
          uint32_t Bits = 0;
          unsigned Width = 0;
          // A component without comparable bits, such as the fourth of a three-element vector, is
          // accepted once its position has passed.
          if (!literalBits(G->getInitializer(), A - First, Bits, Width))
            continue;
          const DenseMap<uint32_t, uint32_t> &Table =
              Full ? Filled.FullBits : Filled.HalfBits;
          auto Held = Table.find(A & 0x0FFFFFFF);
          // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case. A 16-bit
          // literal is compared under the mask 0xFFFF, so the upper half of the held word does not
          // matter.
          uint32_t Mask = Width >= 32 ? ~0u : (1u << Width) - 1;
          if (Held == Table.end())
            return refuse(MI, constName(A) + " holds no bits of the literal " +
                                  G->getName() + " (" + hexWord(Bits) + ")");
          if ((Held->second & Mask) != Bits)
            return refuse(MI, constName(A) + " holds " +
                                  hexWord(Held->second) + " where the literal " +
                                  G->getName() + " has " + hexWord(Bits));
        }
        // The remaining operands of a literal's definition are not looked at as constant reads.
        continue;
      }
      for (unsigned N = 0, E = MI.getNumOperands(); N != E; ++N) {
        const MachineOperand &MO = MI.getOperand(N);
        // An undef operand reads no particular value, and a definition is a write, so neither
        // needs a filled slot.
        if (!MO.isReg() || !MO.getReg().isPhysical() || MO.isUndef() ||
            MO.isDef())
          continue;
        uint32_t A = VGPURegisterInfo::toArchReg(MO.getReg());
        bool Full = VGPURegisterInfo::isFullSlot(A);
        if (!Full && !VGPURegisterInfo::isHalfSlot(A))
          continue;
        // A relative read (the register, a0, an offset) starts at the
        // register plus the offset.
        int64_t Offset = 0;
        if (N + 2 < E && MI.getOperand(N + 1).isReg() &&
            VGPURegisterInfo::isA0Reg(
                VGPURegisterInfo::toArchReg(MI.getOperand(N + 1).getReg())) &&
            MI.getOperand(N + 2).isImm())
          Offset = MI.getOperand(N + 2).getImm();
        // A read of index 8 with a relative offset of 5 is looked up at index 13. Just this
        // starting slot is tested, because the value of a0 is not known here.
        int64_t K = int64_t(A & 0x0FFFFFFF) + Offset;
        const DenseSet<uint32_t> &Set = Full ? Filled.Full : Filled.Half;
        // The range test comes before the casts, which would wrap a negative index. The filled
        // sets are keyed by index alone, while Stored keeps the file bits, so they are put back
        // for that lookup.
        if (K >= 0 && K < 0x0FFFFFFF &&
            (Set.count(uint32_t(K)) ||
             Stored.count((A & 0xF0000000) | uint32_t(K))))
          continue;
        // The lowest and highest filled slots serve the message; with an empty set they are not
        // used and the range reads "none".
        uint32_t Low = ~0u, High = 0;
        for (uint32_t S : Set)
          Low = std::min(Low, S), High = std::max(High, S);
        std::string Range =
            Set.empty() ? std::string("none")
                        : Twine(Set.size()).str() + " from " +
                              constName((A & 0xF0000000) | Low) + " to " +
                              constName((A & 0xF0000000) | High);
        std::string What =
            Offset ? "reads " + constName(A) + " at offset " + Twine(Offset).str()
                   : "reads " + constName(A);
        return refuse(MI, What + ", which no record fills (the records fill " +
                              Range + ")");
      }
    }
  return "";
}

// ---------------------------------------------------------------------------
// addresses

std::string llvm::checkResolvedAddresses(const MachineFunction &MF,
                                         const VGPUTargetMachine &TM) {
  // Looks at global variables outside calls; functions as operands are skipped. A negative offset
  // from the target machine means the variable has no place. The stack start's global is passed
  // over because it stands for the frame, which the frame check covers.
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      for (const MachineOperand &MO : MI.operands()) {
        if (!MO.isGlobal() || !isa<GlobalVariable>(MO.getGlobal()) ||
            MI.isCall())
          continue;
        const GlobalValue *G = MO.getGlobal();
        if (isStackStartGlobal(MO))
          continue;
        if (TM.getLocalMemOffset(G) < 0)
          return refuse(MI, "the address of " + G->getName() +
                                " is one nothing placed");
      }
  return "";
}

// ---------------------------------------------------------------------------
// The operand check as a pass of the full pipeline.

namespace {
// Runs checkOperandWidths at one point of the pipeline and raises a fatal error at the first
// mismatch. It changes no code, so it preserves all analyses and returns false.
class VGPUOperandCheck : public MachineFunctionPass {
public:
  static char ID;
  explicit VGPUOperandCheck(std::string After)
      : MachineFunctionPass(ID), After(std::move(After)) {}
  StringRef getPassName() const override { return "VGPU operand check"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    if (std::string W = checkOperandWidths(MF); !W.empty())
      vgpu::raiseFatalError("operands check after " + After + ": " + W);
    return false;
  }

private:
  // Names the point in the pipeline for the error message.
  std::string After;
};
char VGPUOperandCheck::ID = 0;
} // namespace

// Each call makes a new pass with its own text, so the check can stand at several points of one
// pipeline and its error tells which one failed.
Pass *llvm::createVGPUOperandCheckPass(const std::string &After) {
  return new VGPUOperandCheck(After);
}
