//===- AllocationChecker.cpp - Proof of a register allocation -------------===//

#include "AllocationChecker.h"

#include "VGPURegAlloc.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPUPassConfig.h"
#include "VGPUTargetMachine.h"

#include "llvm/CodeGen/EdgeBundles.h"
#include "llvm/CodeGen/LiveDebugVariables.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/LiveRegMatrix.h"
#include "llvm/CodeGen/LiveStacks.h"
#include "llvm/CodeGen/MachineBlockFrequencyInfo.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineLoopInfo.h"
#include "llvm/CodeGen/SlotIndexes.h"
#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MIRPrinter.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/VirtRegMap.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Target/TargetOptions.h"
#include "llvm/VGPU/VGPUAssert.h"

#include <algorithm>
#include <set>

using namespace llvm;
using namespace vglc_test;

namespace {

// Virtual registers print as % and their index, the same index that keys the maps in
// AllocationRun; physical ones print by their target name.
std::string regName(const TargetRegisterInfo *TRI, unsigned R) {
  if (Register(R).isVirtual())
    return "%" + std::to_string(Register(R).virtRegIndex());
  return TRI->getName(R);
}

// Sits between the allocator and the rewriter, where the virtual register
// map and the live intervals still describe the allocation.
class AllocationCheckerPass : public MachineFunctionPass {
public:
  static char ID;
  // Owned by the caller of the pass manager and filled in place, so it must outlive the run.
  AllocationRun &Run;
  // The allocator of the same pipeline. Its public counters and tables are read right after it has
  // handled a function, before it starts on the next.
  VGPURegAlloc &RA;
  explicit AllocationCheckerPass(AllocationRun &R, VGPURegAlloc &A)
      : MachineFunctionPass(ID), Run(R), RA(A) {}
  StringRef getPassName() const override { return "AllocationChecker"; }
  // Requiring the intervals and the register map keeps them available up to this point, and
  // preserving everything leaves them intact for the rewriter that may follow.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<LiveIntervalsWrapperPass>();
    AU.addRequired<VirtRegMap>();
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  // Keeps the first 20 problems of the whole run, across functions, so that one bad allocation
  // does not flood the report.
  void problem(const MachineFunction &MF, const std::string &P) {
    if (Run.Problems.size() < 20)
      Run.Problems.push_back(MF.getName().str() + ": " + P);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;
};
char AllocationCheckerPass::ID = 0;

// Starts the clock once the allocator's analyses are computed.
class AllocationStartPass : public MachineFunctionPass {
public:
  static char ID;
  AllocationRun &Run;
  explicit AllocationStartPass(AllocationRun &R) : MachineFunctionPass(ID), Run(R) {}
  StringRef getPassName() const override { return "AllocationStart"; }
  // The pass manager computes whatever is required here before the pass runs, so the cost of these
  // analyses falls outside the measured time. An analysis the allocator needs but that is absent
  // from this list would be charged to the allocator.
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<LiveIntervalsWrapperPass>();
    AU.addRequired<SlotIndexesWrapperPass>();
    AU.addRequired<LiveDebugVariables>();
    AU.addRequired<LiveStacks>();
    AU.addRequired<MachineDominatorTreeWrapperPass>();
    AU.addRequired<MachineLoopInfoWrapperPass>();
    AU.addRequired<VirtRegMap>();
    AU.addRequired<LiveRegMatrix>();
    AU.addRequired<MachineBlockFrequencyInfoWrapperPass>();
    AU.addRequired<EdgeBundles>();
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &) override {
    // Set again for each function; the checker adds the time elapsed since then to a running
    // total.
    Run.Started = std::chrono::steady_clock::now();
    return false;
  }
};
char AllocationStartPass::ID = 0;

// Stops the clock, copies the allocator's figures into Run, then tests the assignment. Findings go
// through problem() and do not end the run. Times and the counts of splits, spills, evictions and
// virtual registers add up over functions, while the budget, hints, partners and split groups are
// replaced and end up describing the last function.
bool AllocationCheckerPass::runOnMachineFunction(MachineFunction &MF) {
  // Must come first, or the checks below would count as allocation time.
  Run.AllocSeconds += std::chrono::duration<double>(
                          std::chrono::steady_clock::now() - Run.Started)
                          .count();
  LiveIntervals &LIS = getAnalysis<LiveIntervalsWrapperPass>().getLIS();
  VirtRegMap &VRM = getAnalysis<VirtRegMap>();
  MachineRegisterInfo &MRI = MF.getRegInfo();
  const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
  auto &TM = static_cast<const VGPUTargetMachine &>(MF.getTarget());
  bool Merged = const_cast<VGPUTargetMachine &>(TM).usesPreallocRegisterFunc(
      *MF.getFunction().getParent());

  Run.RegBudget = RA.getRegBudget();
  Run.ExtraFull = RA.ExtraFullComponents;
  Run.ExtraHalf = RA.ExtraHalfComponents;
  Run.MinFull = RA.MinFullComponents;
  Run.MinHalf = RA.MinHalfComponents;
  Run.MaxFullReg = RA.MaxFullReg;
  Run.RelAddrRegs.clear();
  for (const auto &E : RA.getRelAddrRegs())
    Run.RelAddrRegs.push_back(Register(E.first).virtRegIndex());
  // Sorted so that the order does not depend on the container the allocator uses.
  std::sort(Run.RelAddrRegs.begin(), Run.RelAddrRegs.end());
  Run.Partners.clear();
  for (const auto &E : RA.getSameRegPartners()) {
    auto &L = Run.Partners[Register(E.first).virtRegIndex()];
    for (LiveInterval *P : E.second)
      L.push_back(P->reg().virtRegIndex());
    std::sort(L.begin(), L.end());
  }

  Run.Splits += RA.NumSplitRanges;
  Run.Spills += RA.NumSpilledRanges;
  Run.Evictions += RA.NumEvictedRanges;
  Run.RegionCandidates = RA.LastRegionCandidates;
  Run.VirtRegs += MRI.getNumVirtRegs();
  Run.HintKinds.clear();
  // Kind 0 means no hint and is left out of the map.
  for (unsigned I = 0, E = MRI.getNumVirtRegs(); I != E; ++I)
    if (unsigned K = VGPUInstrInfo::getRegHint(MF, Register::index2VirtReg(I)).Kind)
      Run.HintKinds[I] = K;

  // The pieces a group split joined sit in consecutive registers and are
  // never spilled.
  Run.SplitGroups.clear();
  for (const VGPURegAlloc::SplitGroupRecord &G : RA.getSplitGroups()) {
    AllocationRun::SplitGroup &Out = Run.SplitGroups.emplace_back();
    Out.SubKind = G.SubKind;
    // The register that position 0 of the group would occupy, or -1 until a member with a register
    // is seen.
    int Base = -1;
    for (unsigned U = 0; U < G.Members.size(); ++U) {
      Register V = G.Members[U];
      // An empty position is kept as -1, so that the index of a member still gives its place in
      // the block.
      Out.Members.push_back(V ? int(V.virtRegIndex()) : -1);
      if (!V)
        continue;
      // A member on a stack slot is a problem as well, unlike an ordinary virtual register below.
      if (!VRM.hasPhys(V)) {
        problem(MF, "split group member " + regName(TRI, V) + " has no register");
        continue;
      }
      // Subtracting the position gives the same base for each member of a proper block: R4, R5 and
      // R6 at positions 0, 1 and 2 all yield R4. Empty positions leave a gap without shifting the
      // later members.
      int P = int(VRM.getPhys(V)) - int(U);
      if (Base < 0)
        Base = P;
      else if (P != Base)
        problem(MF, "split group member " + regName(TRI, V) + " in " +
                        regName(TRI, VRM.getPhys(V)) + " out of its block");
      // An interval is spillable unless its weight is infinite, so this catches a member whose
      // weight was not pinned, even if it happened to keep its register.
      if (LIS.hasInterval(V) && LIS.getInterval(V).isSpillable())
        problem(MF, "split group member " + regName(TRI, V) + " is spillable");
    }
  }

  // Every live virtual register has a register; collect them by register.
  std::map<unsigned, std::vector<Register>> ByPhys;
  for (unsigned I = 0, E = MRI.getNumVirtRegs(); I != E; ++I) {
    Register V = Register::index2VirtReg(I);
    // Registers with no operands outside debug instructions need no assignment.
    if (MRI.reg_nodbg_empty(V))
      continue;
    if (!VRM.hasPhys(V)) {
      // Without a register, a stack slot shows that the value was spilled, which is a valid
      // outcome.
      if (VRM.getStackSlot(V) == VirtRegMap::NO_STACK_SLOT)
        problem(MF, regName(TRI, V) + " has no register");
      continue;
    }
    unsigned P = VRM.getPhys(V);
    Run.Assigned[I] = P;
    ByPhys[P].push_back(V);
    const TargetRegisterClass *RC = MRI.getRegClass(V);
    if (!RC->contains(P))
      problem(MF, regName(TRI, V) + " in " + regName(TRI, P) +
                      ", outside its class");
    VGPURegHint H = VGPUInstrInfo::getRegHint(MF, V);
    // A fixed register is named by its architectural number.
    unsigned Fixed = H.Kind == 2 ? VGPURegisterInfo::fromArchReg(H.Word).id() : 0;
    if (H.Kind == 2 && Fixed != P)
      problem(MF, regName(TRI, V) + " is fixed to " + regName(TRI, Fixed) +
                      " but got " + regName(TRI, P));
    // Kind 10 makes V a partner that has to share the register of its leader, named by the hint
    // word.
    if (H.Kind == 10 && Register(H.Word).isVirtual()) {
      Register Root = H.Word;
      // A leader may itself be a partner, so the chain is followed to its root. The step limit is
      // the number of virtual registers, which no chain without a cycle can exceed, so hints that
      // form a loop still terminate.
      for (unsigned S = 0; Root.isVirtual() &&
                           VGPUInstrInfo::getRegHint(MF, Root).Kind == 10 &&
                           S < E;
           ++S)
        Root = VGPUInstrInfo::getRegHint(MF, Root).Word;
      // A root that has no register, for instance a spilled one, leaves nothing to compare with.
      if (Root.isVirtual() && VRM.hasPhys(Root) && VRM.getPhys(Root) != P)
        problem(MF, "partner " + regName(TRI, V) + " is not in its leader's " +
                        regName(TRI, VRM.getPhys(Root)));
    }
    // Members of a vector group sit in consecutive registers.
    if (H.Kind == 1 || H.Kind == 3 || H.Kind == 4 || H.Kind == 5) {
      // A nonzero low byte of the word says that more members follow; the next one has the next
      // virtual register index.
      unsigned After = H.Word & 0xFF;
      if (After && I + 1 < E) {
        Register Next = Register::index2VirtReg(I + 1);
        // Each member checks just its successor: with V in R4, the next must be in R5. A successor
        // that is unused, spilled or of another kind is passed over.
        if (VRM.hasPhys(Next) && !MRI.reg_nodbg_empty(Next) &&
            VGPUInstrInfo::getRegHint(MF, Next).Kind == H.Kind &&
            VRM.getPhys(Next) != P + 1)
          problem(MF, "group member " + regName(TRI, Next) + " in " +
                          regName(TRI, VRM.getPhys(Next)) + " after " +
                          regName(TRI, V) + " in " + regName(TRI, P));
      }
    }
  }

  // No two overlapping live ranges on registers whose storage meets;
  // partners share their leader's register by design.
  auto partnerOf = [&](Register A, Register B) {
    VGPURegHint H = VGPUInstrInfo::getRegHint(MF, A);
    return H.Kind == 10;
  };
  // Interference is tested between registers, not just within one, since a full register and
  // halves can occupy the same storage. Merged tells the lookup how this module lays the two files
  // out.
  for (const auto &[P, Regs] : ByPhys) {
    SmallVector<uint16_t, 8> S;
    VGPU::getStorageSharingRegs(TM, P, Merged, S);
    for (uint16_t Q : S) {
      auto It = ByPhys.find(Q);
      if (It == ByPhys.end())
        continue;
      for (Register A : Regs)
        for (Register B : It->second) {
          // Within one register, takes each pair once and skips a range paired with itself.
          if (A >= B && Q == P)
            continue;
          if (A == B || partnerOf(A, B) || partnerOf(B, A))
            continue;
          if (!LIS.hasInterval(A) || !LIS.hasInterval(B))
            continue;
          // Live segments are half open, so a range that begins exactly where another ends does
          // not overlap it and may reuse the register.
          if (LIS.getInterval(A).overlaps(LIS.getInterval(B)))
            problem(MF, regName(TRI, A) + " in " + regName(TRI, P) + " and " +
                            regName(TRI, B) + " in " + regName(TRI, Q) +
                            " overlap");
        }
    }
  }

  // The footprint stays within the budget.
  uint32_t Budget = RA.getRegBudget();
  // Highest component offsets used. The two flags distinguish offset 0 in use from no register of
  // that file in use.
  uint32_t MaxFull = 0, MaxHalf = 0;
  bool AnyFull = false, AnyHalf = false;
  for (const auto &[P, Regs] : ByPhys) {
    if (P >= VGPU::R0_a && P < VGPU::R0_a + 192)
      MaxFull = std::max(MaxFull, P - VGPU::R0_a), AnyFull = true;
    if (P >= VGPU::HR0_a && P < VGPU::HR0_a + 192)
      MaxHalf = std::max(MaxHalf, P - VGPU::HR0_a), AnyHalf = true;
  }
  // Offsets start at zero, so a budget of 8 admits full components 0 to 7.
  if (AnyFull && MaxFull >= Budget)
    problem(MF, "full register " + regName(TRI, VGPU::R0_a + MaxFull) +
                    " beyond the budget of " + std::to_string(Budget));
  // Two halves fit in one full component: a budget of 8 admits half offsets 0 to 15.
  if (AnyHalf && MaxHalf >= 2 * Budget)
    problem(MF, "half register " + regName(TRI, VGPU::HR0_a + MaxHalf) +
                    " beyond the budget of " + std::to_string(Budget));
  return false;
}

} // namespace

// Parses the text, builds a pipeline around the allocator, runs it and prints the resulting MIR. A
// failure returns early with Run.Error set; violations found by the checker are reported
// separately in Run.Problems, so a caller has to look at both.
AllocationRun vglc_test::allocateMIR(const std::string &MIRText,
                                     const AllocationOptions &Opts) {
  AllocationRun Run;
  initializeVGPUTarget();
  registerVGPURegAlloc();
  LLVMContext Ctx;
  // Errors of the reader (and of the passes) are the run's error, not the
  // end of the process.
  std::string Diagnostics;
  Ctx.setDiagnosticHandlerCallBack(
      [](const DiagnosticInfo *DI, void *Out) {
        raw_string_ostream OS(*static_cast<std::string *>(Out));
        DiagnosticPrinterRawOStream DP(OS);
        DI->print(DP);
        OS << "\n";
      },
      &Diagnostics);
  std::unique_ptr<MIRParser> Parser = createMIRParser(
      MemoryBuffer::getMemBufferCopy(MIRText, "input.mir"), Ctx);
  if (!Parser) {
    Run.Error = "no MIR parser";
    return Run;
  }
  // The IR module comes first because its triple selects the target, and the machine functions can
  // be parsed only once a target machine exists.
  std::unique_ptr<Module> M = Parser->parseIRModule();
  if (!M) {
    Run.Error = "no IR module: " + Diagnostics;
    return Run;
  }
  std::string Err;
  const Target *T = lookupVGPUTarget(M->getTargetTriple(), Err);
  if (!T) {
    Run.Error = Err;
    return Run;
  }
  std::unique_ptr<VGPUTargetMachine> TM(static_cast<VGPUTargetMachine *>(
      T->createTargetMachine(M->getTargetTriple(), "", "", TargetOptions(),
                             std::nullopt)));
  // Set before the passes are created and run, so that the requested budget is in force for them.
  TM->getCompileFlags().RegisterBudget = Opts.RegisterBudget;
  M->setDataLayout(TM->createDataLayout());
  legacy::PassManager PM;
  auto *MMIWP = new MachineModuleInfoWrapperPass(TM.get());
  // Returns true on failure. Until PM.add takes ownership of MMIWP below, this path has to delete
  // it by hand.
  if (Parser->parseMachineFunctions(*M, MMIWP->getMMI())) {
    delete MMIWP;
    Run.Error = "the machine functions do not parse: " + Diagnostics;
    return Run;
  }
  // The hook can alter the parsed machine functions before any pass sees them; IR functions
  // without a machine body are skipped.
  if (Opts.Prepare)
    for (Function &F : *M)
      if (MachineFunction *MF = MMIWP->getMMI().getMachineFunction(F))
        Opts.Prepare(*MF);
  PM.add(MMIWP);
  PassRegistry &R = *PassRegistry::getPassRegistry();
  auto AddPasses = [&](const std::vector<std::string> &Names) {
    for (const std::string &Name : Names) {
      // Passes are found by their registered argument name. An unknown name ends the run with an
      // error before anything is executed.
      const PassInfo *PI = R.getPassInfo(Name);
      if (!PI) {
        Run.Error = "no pass " + Name;
        return false;
      }
      PM.add(PI->createPass());
    }
    return true;
  };
  if (!AddPasses(Opts.Before))
    return Run;
  // The pass manager owns the allocator once it is added; the raw pointer is kept so that the
  // checker can read its results.
  auto *RA = new VGPURegAlloc();
  // The order matters: the clock starts directly before the allocator, and the checker follows
  // directly after it. The rewriter must come later still, because it replaces the virtual
  // registers that the checker examines.
  PM.add(new AllocationStartPass(Run));
  PM.add(RA);
  PM.add(new AllocationCheckerPass(Run, *RA));
  if (Opts.Rewrite)
    PM.add(R.getPassInfo(StringRef("virtregrewriter"))->createPass());
  if (!AddPasses(Opts.After))
    return Run;
  raw_string_ostream OS(Run.MIR);
  // A fatal error of the compiler arrives as an exception and becomes the run's error. No MIR is
  // printed then, but problems recorded earlier remain in Run.
  try {
    PM.run(*M);
  } catch (const vgpu::FatalError &E) {
    Run.Error = std::string("fatal error: ") + E.what();
    return Run;
  }
  // The handler collects diagnostics of any severity, so even a warning ends up here as the error,
  // though the MIR is still printed.
  if (!Diagnostics.empty() && Run.Error.empty())
    Run.Error = Diagnostics;
  // The IR module is printed first and the machine functions after it, the layout of a MIR file.
  // MMIWP is still valid here, as PM owns it until the function returns.
  printMIR(OS, *M);
  for (Function &F : *M)
    if (MachineFunction *MF = MMIWP->getMMI().getMachineFunction(F))
      printMIR(OS, *MF);
  return Run;
}
