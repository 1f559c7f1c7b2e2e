//===- VGPUGlobalRegAlloc.cpp - Global allocator options, hint checking ---===//
//
// The global allocator's options, and "VGPU Vector Hint Setting": a check
// of the allocation hints of every vector operand before allocation. A
// contradiction is reported on LLVM's debug stream and ends the compile as
// an internal error; a warning (a vector hint no vector operand needs) only
// with "enable-reg-hint-warning".
//
//===----------------------------------------------------------------------===//

// Debian's release LLVM compiles statistics away unless a file asks.
#include "llvm/Config/llvm-config.h"
#undef LLVM_FORCE_ENABLE_STATS
// This must come before the first include of Statistic.h, because that header picks the real or
// the no-op counter type from it. With the no-op type the increments below would vanish and the
// getNum* functions would return 0.
#define LLVM_FORCE_ENABLE_STATS 1
#include "llvm/ADT/Statistic.h"

#include "VGPUInstrQueries.h"
#include "VGPUGlobalRegAlloc.h"

#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"

#include "llvm/ADT/BitVector.h"
#include "llvm/ADT/SmallSet.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <mutex>

using namespace llvm;

#define DEBUG_TYPE "vgpu-globalregalloc"

STATISTIC(NumHintErrors, "Number of register hint errors");
STATISTIC(NumHintWarnings, "Number of register hint warnings");
STATISTIC(NumRedundantHintOperands,
          "Number of operands with redundant vector hint");

static cl::opt<bool> PrintActive("print-active", cl::desc("Print active"),
                                 cl::init(false), cl::Hidden);
static cl::opt<bool> GRAStressTest("gra-stress-test",
                                   cl::desc("Enable stress test for GRA"),
                                   cl::init(false), cl::Hidden);
static cl::opt<bool> ReuseStackSlot("reuse-stack-slot",
                                    cl::desc("Enable reusing stack slots"),
                                    cl::init(true), cl::Hidden);
static cl::opt<bool>
    EanbleSplitLong("eanble-split-long",
                    cl::desc("Do not emit code that uses the red zone."),
                    cl::init(false), cl::Hidden);
static cl::opt<bool> CoalescePHI(
    "coalesce-phi",
    cl::desc("Coalesce phi operands and try to reduce move instructions"),
    cl::init(true), cl::Hidden);
static cl::opt<bool> CheckRegHint("check-reg-hint",
                                  cl::desc("Check register hint"),
                                  cl::init(true), cl::Hidden);
static cl::opt<bool>
    GRARematCI("gra-remat-ci",
               cl::desc("Enable CREG/IMM-based rematerialization"),
               cl::init(true), cl::Hidden);
// This is the main switch: "check-reg-hint" is on by default but has no effect until this one is
// set too.
static cl::opt<bool> EnableHintChecker("enable-hint-checker",
                                       cl::desc("Check register hints"),
                                       cl::init(false), cl::Hidden);
static cl::opt<bool>
    EnableRegHintWarning("enable-reg-hint-warning",
                         cl::desc("Check register hint warning"),
                         cl::init(false), cl::Hidden);

bool llvm::getGRAOption(VGPUGRAOption O) {
  switch (O) {
  case VGPUGRAOption::PrintActive:
    return PrintActive;
  case VGPUGRAOption::StressTest:
    return GRAStressTest;
  case VGPUGRAOption::ReuseStackSlot:
    return ReuseStackSlot;
  case VGPUGRAOption::SplitLong:
    return EanbleSplitLong;
  case VGPUGRAOption::CoalescePHI:
    return CoalescePHI;
  case VGPUGRAOption::RematCI:
    return GRARematCI;
  }
  return false;
}

unsigned llvm::getNumRegHintErrors() { return NumHintErrors; }
unsigned llvm::getNumRegHintWarnings() { return NumHintWarnings; }
unsigned llvm::getNumRedundantHintOperands() { return NumRedundantHintOperands; }

namespace {

bool isOutputInstr(unsigned Opc) {
  switch (Opc) {
  case VGPU::FAKESTORE:
  case VGPU::FAKESTORE4:
  case VGPU::FAKESTOREv1:
  case VGPU::FAKESTOREv2:
  case VGPU::FAKESTOREv3:
  case VGPU::FAKESTOREv4:
    return true;
  default:
    return false;
  }
}

// Kinds 2 and 10 are left out: their hint word is compared as a whole or read as a register id,
// not as a position and length in a run.
bool isVectorKind(unsigned K) { return K == 1 || K == 3 || K == 4 || K == 5; }

class VGPUVectorHintPass : public VGPUMachineFunctionPass {
public:
  static char ID;
  static constexpr const char *PassName = "VGPU Vector Hint Setting";
  VGPUVectorHintPass() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return PassName; }
  // The pass reads the function and changes nothing, so every analysis stays valid;
  // runOnMachineFunction returns false on each path for the same reason.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  void check();
  void checkOperandsOf(Register R);
  // Callers go on as if the tested condition held, so this must not return.
  [[noreturn]] void error(const char *Msg, const MachineInstr *MI, Register R);
  void warning(const std::string &Msg, Register R, const std::string &Extra);
  VGPURegHint hint(Register R) const { return TM->getRegHint(*MF, R); }

  // Set by runOnMachineFunction once its first tests have passed; hint() needs both MF and TM, so
  // nothing may ask for a hint before that.
  MachineFunction *MF = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  VGPUTargetMachine *TM = nullptr;
  const TargetRegisterInfo *TRI = nullptr;
  unsigned ShaderKind = 0;
  // Indexed by virtual register index and sized anew by check() for each function.
  BitVector Visited, Inputs, Outputs;
};

} // namespace

// LLVM identifies a pass by the address of ID, so the value does not matter.
char VGPUVectorHintPass::ID = 0;

void VGPUVectorHintPass::error(const char *Msg, const MachineInstr *MI,
                               Register R) {
  raw_ostream &OS = dbgs();
  OS << "Register Error: " << Msg << ": \n";
  if (R)
    OS << "  Register: " << printReg(R, TRI) << "\n";
  if (MI) {
    OS << "  ";
    MI->print(OS);
  }
  ++NumHintErrors;
  // The text has to be out before the next line ends the compile.
  OS.flush();
  VGPU_UNREACHABLE(Msg);
}

void VGPUVectorHintPass::warning(const std::string &Msg, Register R,
                                 const std::string &Extra) {
  // With the option off the counter stays as it is too, so a count of 0 does not mean that no
  // redundant hint was found.
  if (!EnableRegHintWarning)
    return;
  raw_ostream &OS = dbgs();
  OS << "Register Warning: " << Msg << ": \n";
  if (R)
    OS << "  Register: " << printReg(R, TRI) << "\n";
  if (!Extra.empty())
    OS << "  " << Extra << "\n";
  ++NumHintWarnings;
}

bool VGPUVectorHintPass::runOnMachineFunction(MachineFunction &Fn) {
  if (!EnableHintChecker)
    return false;
  ShaderKind = VGPU::getShaderKindOf(*Fn.getFunction().getParent());
  if (ShaderKind != 7 && ShaderKind != 14 && ShaderKind != 15)
    return false;
  MF = &Fn;
  MRI = &Fn.getRegInfo();
  // Without virtual registers there is no hint to compare and the bit vectors would be empty.
  if (!MRI->getNumVirtRegs())
    return false;
  TM = static_cast<VGPUTargetMachine *>(
      const_cast<LLVMTargetMachine *>(&Fn.getTarget()));
  TRI = Fn.getSubtarget().getRegisterInfo();
  if (!CheckRegHint)
    return false;
  check();
  return false;
}

void VGPUVectorHintPass::check() {
  unsigned N = MRI->getNumVirtRegs();
  // Clearing first matters: resize alone would keep the bits of the previous function.
  Visited.clear();
  Visited.resize(N);
  Inputs.clear();
  Inputs.resize(N);
  Outputs.clear();
  Outputs.resize(N);

  // Only the entry block is searched for input instructions.
  for (MachineInstr &MI : MF->front()) {
    if (!vgpu_mi::isInputOpcode(MI.getOpcode()))
      continue;
    for (MachineOperand &MO : MI.explicit_operands()) {
      // Explicit defs come first in an instruction, so the first operand that is not a register
      // def ends the results.
      if (!MO.isReg() || !MO.isDef())
        break;
      Register R = MO.getReg();
      if (!R.isVirtual())
        continue;
      // An alias hint (kind 10) is accepted as it stands here, while the output check below looks
      // at the register it names.
      unsigned K = hint(R).Kind;
      if (K != 1 && K != 2 && K != 3 && K != 4 && K != 5 && K != 10)
        error("Invalid hint on input instructions", &MI, R);
      Inputs.set(R.virtRegIndex());
    }
  }

  MachineBasicBlock &Last = MF->back();
  bool InOutputs = false;
  // Walks up from the end of the last block to the lowest unbroken run of output instructions and
  // stops above it. For FAKESTORE a, add, FAKESTORE b, FAKESTORE c, return, it checks c and b but
  // not a.
  for (MachineInstr &MI : reverse(Last)) {
    if (!isOutputInstr(MI.getOpcode())) {
      if (InOutputs)
        break;
      continue;
    }
    InOutputs = true;
    for (MachineOperand &MO : MI.explicit_operands()) {
      if (!MO.isReg() || !MO.getReg().isVirtual())
        continue;
      Register R = MO.getReg();
      VGPURegHint H = hint(R);
      // The word of an alias hint is the id of another register, whose kind then decides. One step
      // is followed, and the bit set below is that of R, not of the register it names.
      unsigned K = H.Kind == 10 ? hint(Register(H.Word)).Kind : H.Kind;
      if (K != 1 && K != 4 && K != 5)
        error("Invalid hint on output instructions", &MI, R);
      Outputs.set(R.virtRegIndex());
    }
  }

  // Runs after both scans above, because checkOperandsOf excuses registers found in Inputs or
  // Outputs. A register already met inside another one's vector operand is not walked again.
  for (unsigned I = 0; I != N; ++I) {
    Register R = Register::index2VirtReg(I);
    if (Visited.test(I) || MRI->reg_nodbg_empty(R))
      continue;
    checkOperandsOf(R);
  }
}

// Looks at each non-debug operand of R, widens it to the whole logical operand it belongs to, and
// checks the hints of all registers there against each other. If no operand turns out to be a
// vector, R's own hint is tested for being redundant.
void VGPUVectorHintPass::checkOperandsOf(Register R) {
  unsigned I = R.virtRegIndex();
  bool SawVector = false;
  for (MachineOperand &MO : MRI->reg_nodbg_operands(R)) {
    Visited.set(I);
    MachineInstr &MI = *MO.getParent();
    // The opcodes up to BUNDLE are LLVM's generic ones, such as PHI and COPY; they do not count as
    // a vector use.
    if (MI.getOpcode() <= TargetOpcode::BUNDLE)
      continue;
    unsigned Idx = MO.getOperandNo();
    VGPUOperandRange Range;
    VGPUInstrInfo::getLogicalOperandRange(Range, MI.getOpcode(), Idx);
    // The range is half-open, [First, End); a negative First or an empty range means there is
    // nothing to check.
    if (Range.First < 0 || Range.End <= Range.First)
      continue;
    SmallVector<Register, 8> Regs;
    bool IsReg = Range.Kind == 2 && Range.End - Range.First >= 2;
    bool IsMem = Range.Kind == 3;
    if (!IsReg && !IsMem)
      continue;
    // The range comes from the opcode alone, so it is also bounded by the operands this
    // instruction really has. Immediates and null registers are dropped, so a memory operand of
    // one register and an offset yields one entry and is no vector.
    for (int K = Range.First; K < Range.End && K < int(MI.getNumOperands()); ++K)
      if (MI.getOperand(K).isReg() && MI.getOperand(K).getReg())
        Regs.push_back(MI.getOperand(K).getReg());
    if (Regs.size() < 2)
      continue;
    // Set before the exits below, so an operand that needs no further check still counts as a
    // reason for R's vector hint.
    SawVector = true;
    // Constant slots are placed before this check: an operand that holds
    // a fixed register has nothing left to check.
    if (any_of(Regs, [](Register V) { return !V.isVirtual(); }))
      continue;
    for (Register V : Regs)
      Visited.set(V.virtRegIndex());
    SmallSet<unsigned, 8> Distinct;
    for (Register V : Regs)
      Distinct.insert(V.id());
    // One value repeated in every slot, as in {a, a, a}, cannot form a run and is accepted. A
    // partial repeat such as {a, b, a} has 2 distinct registers in 3 slots and is an error.
    if (Distinct.size() == 1)
      continue;
    if (Distinct.size() != Regs.size())
      error("Invalid vector operand", &MI, Regs.front());
    VGPURegHint F = hint(Regs.front());
    if (F.Kind == 10) {
      // Either all members are aliases or none is. Each is replaced in Regs by the register its
      // hint names, so the checks further down see those registers, and F has to be read again.
      for (Register &V : Regs) {
        VGPURegHint H = hint(V);
        if (H.Kind != 10)
          error("Inconsistent hints on vector. Alias hint expected", &MI, V);
        V = Register(H.Word);
      }
      F = hint(Regs.front());
    } else if (F.Kind == 2) {
      // Hardwired words must count up with the slot: if the first is 8, the next ones must be 9,
      // 10 and so on.
      for (unsigned J = 1; J != Regs.size(); ++J) {
        VGPURegHint H = hint(Regs[J]);
        if (H.Kind != 2 || H.Word != F.Word + J)
          error("Invalid register hardwire hint", &MI, Regs[J]);
      }
      continue;
    }
    // In the other checked shader kinds this opcode is excused from the run checks only; the alias
    // and hardwire checks above have already been applied.
    if (MI.getOpcode() == VGPU::VECTORr && ShaderKind != 15)
      continue;
    Register Head = Regs.front();
    // Once aliases are replaced, Head comes from a hint word, so it is tested again before its
    // index is used. The 0 is a filler that the next condition does not read.
    unsigned HI = Head.isVirtual() ? Head.virtRegIndex() : 0;
    if (F.Kind != 3 && !(Head.isVirtual() && (Inputs.test(HI) || Outputs.test(HI))))
      error("missing temp vector hint", &MI, Head);
    // Bits 8-15 of the word hold the register's position in its run, so id minus position gives
    // the id of the run's first register. Ids n, n+1, n+2 at positions 0, 1, 2 all give n; n+3 at
    // position 2 gives n+1 and is reported.
    auto RunStart = [](Register V, uint32_t W) {
      return V.id() - ((W >> 8) & 0xFF);
    };
    for (unsigned J = 1; J != Regs.size(); ++J) {
      VGPURegHint H = hint(Regs[J]);
      // Only the kind and the run's start are compared, so an operand may cover part of a longer
      // run, such as positions 1 and 2.
      if (H.Kind != F.Kind || RunStart(Regs[J], H.Word) != RunStart(Head, F.Word))
        error("Inconsistent hints on vector operand", &MI, Regs[J]);
    }
  }
  if (SawVector)
    return;
  VGPURegHint H = hint(R);
  // Input and output registers may carry a vector hint without any vector operand.
  if (!isVectorKind(H.Kind) || Inputs.test(I) || Outputs.test(I))
    return;
  unsigned Pos = (H.Word >> 8) & 0xFF;
  // The low byte counts the registers after this one. Word 0x0102 means position 1 with 2 to
  // follow: 2 + 1 + 1 = 4 registers, starting at the id before R.
  unsigned Len = (H.Word & 0xFF) + Pos + 1;
  std::string Msg;
  raw_string_ostream OS(Msg);
  OS << "Redundant vector hint, type: " << H.Kind
     << ", basereg: " << printReg(Register(R.id() - Pos), TRI)
     << " , size: " << Len;
  std::string Extra;
  raw_string_ostream EOS(Extra);
  EOS << "Use instrs:\n";
  // Goes by operand, so an instruction that uses R twice is printed and counted twice.
  for (MachineOperand &MO : MRI->reg_nodbg_operands(R)) {
    EOS << "    ";
    MO.getParent()->print(EOS);
    if (EnableRegHintWarning)
      ++NumRedundantHintOperands;
  }
  // No register is passed, since the message already names the run's first one.
  warning(OS.str(), Register(), EOS.str());
}

FunctionPass *llvm::createVGPUVectorHintPass() { return new VGPUVectorHintPass(); }

void llvm::registerVGPUVectorHintPass() {
  static std::once_flag Once;
  // LLVM's registry does not accept the same pass ID twice, so repeated or concurrent calls must
  // register once.
  std::call_once(Once, [] {
    // Allocated and not freed here because the registry keeps referring to the PassInfo.
    PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
        VGPUVectorHintPass::PassName, "VGPUVectorHintPass",
        &VGPUVectorHintPass::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPUVectorHintPass>), false,
        false));
    registerVGPUPassFactory("VGPUVectorHintPass", [](const VGPUPassArgs &) {
      return createVGPUVectorHintPass();
    });
  });
}
