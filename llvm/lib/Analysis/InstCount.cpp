//===- InstCount.cpp - Counts of the IR handed to the backend -------------===//
//
// The opcodes LLVM 19 added since the counted set was fixed (FNeg, Freeze,
// CallBr and the exception-handling pads and returns) add to the totals only.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/VGPU/InstCount.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/ADT/Statistic.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Pass.h"
#include "llvm/PassRegistry.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/UniformityAnalysis.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <mutex>

// Counts the instructions, blocks and functions given to it in process-wide statistics and prints
// those that are not zero. The legacy pass and the new pass-manager pass both call
// countInstructions, which does nothing until the option below is set. One macro list of opcodes
// generates the counters, the switch that bumps them and the table that is printed, so the three
// stay in step. Counts add up over all functions, and printing does not reset them.
#define DEBUG_TYPE "instcount"

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// Storage for the option that follows. As a plain global it can be read or set without going
// through the command-line library.
bool EnableInstCountForTarn = false;
cl::opt<bool, true> EnableInstCountForTarnX(
    "tarn-count-bc-instr-for-be",
    cl::desc("Enable BC Instruction counter pass for Tarn - counts instr "
             "passed to BE"),
    cl::location(EnableInstCountForTarn), cl::init(false));

// The always-enabled form counts even in builds where LLVM's ordinary STATISTIC compiles to a
// no-op. DEBUG_TYPE must be defined above these lines, as the macro stores it as the group name
// that the printout sorts by and shows.
ALWAYS_ENABLED_STATISTIC(TotalInsts, "Number of instructions (of all types)");
ALWAYS_ENABLED_STATISTIC(TotalInstsScalar,
                         "Number of instructions Scalar (of all types)");
ALWAYS_ENABLED_STATISTIC(TotalBlocks, "Number of basic blocks");
ALWAYS_ENABLED_STATISTIC(TotalFuncs, "Number of non-external functions");
ALWAYS_ENABLED_STATISTIC(TotalMemInst, "Number of memory instructions");
ALWAYS_ENABLED_STATISTIC(NumMadIntrinsics, "Number of mad intrinsics");
ALWAYS_ENABLED_STATISTIC(NumRegIntrinsics, "Number of set/get/alloc reg");

// The counted opcodes, by their LLVM 19 opcode names.
#define VGPU_COUNTED_OPCODES(X)                                                \
  X(Ret) X(Br) X(Switch) X(IndirectBr) X(Invoke) X(Resume) X(Unreachable)     \
  X(Add) X(FAdd) X(Sub) X(FSub) X(Mul) X(FMul) X(UDiv) X(SDiv) X(FDiv)        \
  X(URem) X(SRem) X(FRem) X(Shl) X(LShr) X(AShr) X(And) X(Or) X(Xor)          \
  X(Alloca) X(Load) X(Store) X(GetElementPtr) X(Fence) X(AtomicCmpXchg)       \
  X(AtomicRMW) X(Trunc) X(ZExt) X(SExt) X(FPToUI) X(FPToSI) X(UIToFP)         \
  X(SIToFP) X(FPTrunc) X(FPExt) X(PtrToInt) X(IntToPtr) X(BitCast)            \
  X(AddrSpaceCast) X(ICmp) X(FCmp) X(PHI) X(Call) X(Select) X(UserOp1)        \
  X(UserOp2) X(VAArg) X(ExtractElement) X(InsertElement) X(ShuffleVector)     \
  X(ExtractValue) X(InsertValue) X(LandingPad)

// Add, for example, yields NumAddInst and NumAddInstScalar. The macros below paste the same names
// together, so a renamed counter must change in all of them.
#define VGPU_OPCODE_STATS(Op)                                                  \
  ALWAYS_ENABLED_STATISTIC(Num##Op##Inst, "Number of " #Op " insts");          \
  ALWAYS_ENABLED_STATISTIC(Num##Op##InstScalar, "Number of " #Op " insts Scalar");
VGPU_COUNTED_OPCODES(VGPU_OPCODE_STATS)
#undef VGPU_OPCODE_STATS

namespace vgpu {

namespace {

// The number of scalar operations an instruction stands for: an fadd on <4 x float> weighs 4. The
// opcodes listed first weigh 1 whatever their type, so a call returning a vector is still one.
unsigned scalarWeight(const Instruction &I) {
  switch (I.getOpcode()) {
  case Instruction::Br:
  case Instruction::Alloca:
  case Instruction::BitCast:
  case Instruction::Call:
  case Instruction::ExtractElement:
  case Instruction::InsertElement:
  case Instruction::ShuffleVector:
    return 1;
  default:
    break;
  }
  // A store's own type is void, so the type of the stored value, operand 0, decides.
  Type *T = isa<StoreInst>(I) ? I.getOperand(0)->getType() : I.getType();
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements();
  // Only scalable vectors get this far; they count with their minimum number of elements.
  if (auto *VT = dyn_cast<VectorType>(T))
    return VT->getElementCount().getKnownMinValue();
  return 1;
}

void countOpcode(const Instruction &I, unsigned Weight) {
  switch (I.getOpcode()) {
// Each listed opcode becomes a case label, so naming one twice in the list does not compile.
#define VGPU_OPCODE_CASE(Op)                                                   \
  case Instruction::Op:                                                        \
    ++Num##Op##Inst;                                                           \
    Num##Op##InstScalar += Weight;                                             \
    break;
    VGPU_COUNTED_OPCODES(VGPU_OPCODE_CASE)
#undef VGPU_OPCODE_CASE
  default:
    break;
  }
}

// A count by opcode, not by effect: address computations and all calls are included, even calls
// that touch no memory, while fences and atomic operations are not.
bool isMemoryOpcode(unsigned Op) {
  return Op == Instruction::GetElementPtr || Op == Instruction::Load ||
         Op == Instruction::Store || Op == Instruction::Call ||
         Op == Instruction::Invoke || Op == Instruction::Alloca;
}

struct InstCountLegacy : FunctionPass {
  static char ID;
  InstCountLegacy() : FunctionPass(ID) {
    // Registers the pass on first construction; later calls do nothing because of the once flag.
    initializeInstCountPass(*PassRegistry::getPassRegistry());
  }
  StringRef getPassName() const override {
    return "Counts the various types of Instructions";
  }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
  }
  // Pass's default print writes a "not implemented" message; the empty override keeps that out of
  // the output.
  void print(raw_ostream &, const Module *) const override {}
  bool runOnFunction(Function &F) override {
    countInstructions(F);
    // False tells the pass manager that the IR was not changed.
    return false;
  }
};

char InstCountLegacy::ID = 0;

Pass *makeInstCount() { return new InstCountLegacy(); }

} // namespace

// Adds one function to the counters. Calling it twice for the same function counts it twice, as
// nothing records what was seen.
void countInstructions(const Function &F) {
  if (!EnableInstCountForTarn || F.isDeclaration())
    return;
  ++TotalFuncs;
  unsigned Memory = 0;
  for (const BasicBlock &BB : F) {
    ++TotalBlocks;
    for (const Instruction &I : BB) {
      unsigned Weight = scalarWeight(I);
      ++TotalInsts;
      TotalInstsScalar += Weight;
      countOpcode(I, Weight);
      if (isMemoryOpcode(I.getOpcode()))
        ++Memory;
      const auto *CI = dyn_cast<CallInst>(&I);
      // Null for an indirect call. Invokes are not CallInst objects, so they never reach the
      // intrinsic counts below.
      const Function *Callee = CI ? CI->getCalledFunction() : nullptr;
      if (!Callee)
        continue;
      switch (getIntrinsicID(*Callee)) {
      // Register reads and writes share one counter, whatever their type.
      case VI::vgpu_global_fget_reg:
      case VI::vgpu_global_fset_reg:
      case VI::vgpu_global_iget_reg:
      case VI::vgpu_global_iset_reg:
      case VI::vgpu_global_scalar_fset_reg:
      case VI::vgpu_global_scalar_iset_reg:
        ++NumRegIntrinsics;
        break;
      case VI::vgpu_mad:
        ++NumMadIntrinsics;
        break;
      default:
        break;
      }
    }
  }
  // The local sum reaches the shared counter in one update per function.
  if (Memory)
    TotalMemInst += Memory;
}

// Prints one aligned line per nonzero counter, and nothing at all, not even the heading, when all
// are zero. The table also takes in a statistic kept by the uniformity analysis.
void printGPUStatistics(raw_ostream &OS) {
  const TrackingStatistic *All[] = {
#define VGPU_OPCODE_REF(Op) &Num##Op##Inst, &Num##Op##InstScalar,
      VGPU_COUNTED_OPCODES(VGPU_OPCODE_REF)
#undef VGPU_OPCODE_REF
      &TotalInsts, &TotalInstsScalar, &TotalBlocks, &TotalFuncs,
      &TotalMemInst, &NumMadIntrinsics, &NumRegIntrinsics,
      &getUniformMarksStatistic()};
  std::vector<const TrackingStatistic *> Shown;
  size_t ValueWidth = 0, TypeWidth = 0;
  // The first pass picks the counters and measures the columns, since both widths must be known
  // before a line is written. With the values 7 and 120 the value column is 3 wide and 7 gets two
  // leading spaces.
  for (const TrackingStatistic *S : All) {
    if (!S->getValue())
      continue;
    Shown.push_back(S);
    ValueWidth = std::max(ValueWidth, utostr(S->getValue()).size());
    TypeWidth = std::max(TypeWidth, strlen(S->getDebugType()));
  }
  if (Shown.empty())
    return;
  // Sorts by group, then by description, so the order does not depend on the table. "Number of Add
  // insts" comes just before its "Scalar" partner, being a prefix of it.
  llvm::sort(Shown, [](const TrackingStatistic *A, const TrackingStatistic *B) {
    int C = strcmp(A->getDebugType(), B->getDebugType());
    return C ? C < 0 : strcmp(A->getDesc(), B->getDesc()) < 0;
  });
  OS << "===" << std::string(73, '-') << "===\n"
     << "                          ... Statistics Collected ...\n"
     << "===" << std::string(73, '-') << "===\n\n";
  for (const TrackingStatistic *S : Shown)
    OS << format("%*u %-*s - %s\n", int(ValueWidth), unsigned(S->getValue()),
                 int(TypeWidth), S->getDebugType(), S->getDesc());
  OS << '\n';
  OS.flush();
}

PreservedAnalyses InstCountPass::run(Function &F, FunctionAnalysisManager &) {
  countInstructions(F);
  // Counting leaves the IR alone, so cached analyses stay valid.
  return PreservedAnalyses::all();
}

} // namespace vgpu

// Returns a new object, which the pass manager it is added to then owns.
FunctionPass *llvm::createInstCountPass() {
  return new vgpu::InstCountLegacy();
}

void llvm::initializeInstCountPass(PassRegistry &Registry) {
  static std::once_flag Once;
  // The pass constructor calls this function for every instance, and a registry must not receive
  // the same pass ID twice. The PassInfo is not freed here because the registry keeps referring to
  // it.
  std::call_once(Once, [&Registry] {
    Registry.registerPass(*new PassInfo(
        "Counts the various types of Instructions", "vgpu-instcount",
        &vgpu::InstCountLegacy::ID, vgpu::makeInstCount, false, true));
  });
}
