//===- vgpu-llc.cpp - GPU backend driver ----------------------------------===//
//
// Reads a .ll or .bc module and runs the simple or the full backend pipeline
// on it; --pass-order lists the passes in running order instead, one class
// name per line followed by its notes (absent, skipped): without a stop, the
// passes the code-generation driver builds for the module and the options
// (-pipeline, -O, -validate-object, the library's own options).
//
// LLVM's -stop-after and -stop-before cut either pipeline at a pass; what
// comes out (-o) is IR text after an IR pass and MIR after a machine pass.
// A cut pipeline runs with the flags the driver gives the module in that
// pipeline, so that its MIR is the code of the whole run.
// -run-pass=ARG[,ARG...] runs only the named passes (their registry
// arguments), made through the backend's factories with this tool's target
// machine. -verify-each checks the module after each IR pass.
// The full pipeline starts with the driver's IR target passes. With the
// library's -enable-preamble the uniformity analysis and the preamble run
// first, as the backend compile step runs them.
// With -filetype=obj the GPU object goes to the -o file; a .mir input
// (machine functions after the pre-emit passes) goes straight to the encoder.
// On a .mir input -run-pass runs machine passes and prints MIR. LLVM's
// -verify-machineinstrs verifies after each machine pass. Instructions the
// selector refused under -vgpu-isel-keep-going are counted on stderr, one
// "refused: CLASS COUNT" line per class.
//
//===----------------------------------------------------------------------===//

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUIRTargetPasses.h"
#include "VGPUPassConfig.h"
#include "VGPUPreambleTransform.h"
#include "VGPUScheduler.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"
#include "VGPULMSpiller.h"
#include "VGPUTargetObjGen.h"
#include "VGPURegAlloc.h"
#include "VGPUAllocRecord.h"
#include "VGPUHazardModel.h"
#include "VGPUMeaningChecks.h"
#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/llclib/LLCLib.h"
#include "llvm/VGPU/VGPUTriple.h"

#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/CodeGen/LiveIntervals.h"
#include "llvm/CodeGen/MIRParser/MIRParser.h"
#include "llvm/CodeGen/MIRPrinter.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/CodeGen/SlotIndexes.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/ToolOutputFile.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/IRPrintingPasses.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/TargetPassConfig.h"
#include "llvm/CodeGen/Passes.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/ToolOutputFile.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/UniformityAnalysis.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/IRReader/IRReader.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetOptions.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace llvm;

static cl::OptionCategory LLCCat("vgpu-llc options");
static cl::opt<std::string> InputFile(cl::Positional, cl::desc("<input .ll>"),
                                      cl::init("-"), cl::cat(LLCCat));
static cl::opt<std::string>
    Pipeline("pipeline",
             cl::desc("simple or full (a run without it lets the driver "
                      "choose)"),
             cl::init(""), cl::cat(LLCCat));
static cl::opt<unsigned> OptLevel("O", cl::desc("Optimization level 0 to 3"),
                                  cl::init(2), cl::cat(LLCCat));
static cl::opt<bool> PassOrder("pass-order",
                               cl::desc("List the passes in running order"),
                               cl::cat(LLCCat));
static cl::list<std::string>
    RunPass("run-pass",
            cl::desc("Run only these passes (registry arguments), in order"),
            cl::CommaSeparated, cl::cat(LLCCat));
static cl::opt<bool> ValidateObject(
    "validate-object",
    cl::desc("Validate the object, as the driver's validate bit asks"),
    cl::cat(LLCCat));
static cl::opt<bool> VerifyEach("verify-each",
                                cl::desc("Verify the module after each IR pass"),
                                cl::cat(LLCCat));
static cl::opt<std::string> OutputFile("o", cl::desc("Output file"),
                                       cl::value_desc("filename"),
                                       cl::init("-"), cl::cat(LLCCat));

static cl::opt<std::string> FileType("filetype",
                                     cl::desc("null, or obj for the GPU object"),
                                     cl::init("null"), cl::cat(LLCCat));

static cl::opt<std::string>
    Check("check",
          cl::desc("alloc: check each function an allocator finished "
                   "(every read finds its value, no virtual register, the "
                   "final marks within the budget); hazards: replay the final "
                   "code for accesses inside their latency and missing syncs; "
                   "sched: check each scheduled region against its order "
                   "before; rewrite: no virtual register, copy, multi-copy, "
                   "output-register move or pseudo the rewriter expands is "
                   "left; final: that and no vector pseudo left; "
                   "operands: after every machine pass each register operand "
                   "is in a file of its instruction's width; inputs: no "
                   "register the hardware fills is written while the "
                   "hardware's value is still read; frame: no frame index "
                   "left, every private access inside the reported scratch, "
                   "no two frame objects at one address; consts: every "
                   "constant register read (a relative one at its base and "
                   "offset) is one the records fill, and a literal's "
                   "register holds its bits; addresses: no address of a "
                   "global nothing placed; all: every check "
                   "(comma-separated)"),
          cl::init(""), cl::cat(LLCCat));

static cl::opt<bool> CopyStandIn(
    "copy-stand-in",
    cl::desc("Stand in for an absent register rewriter: expand each COPY "
             "through copyPhysReg and erase identity copies"),
    cl::cat(LLCCat));
static cl::opt<unsigned>
    RegLimit("reg-limit",
             cl::desc("Register footprint the allocators may use (0: the "
                      "chip's; at least 8)"),
             cl::init(0), cl::cat(LLCCat));
static bool hasCheck(StringRef Name);
static void setLLVMStringOption(const char *Name, const std::string &Value);

static cl::list<std::string>
    CompileFlag("compile-flag",
                cl::desc("NAME=V: set a field of the compile flags "
                         "(OutRegMovesMode, InitialBary, ...)"),
                cl::cat(LLCCat));
static cl::opt<std::string>
    MTriple("mtriple", cl::desc("Target triple in place of the module's"),
            cl::init(""), cl::cat(LLCCat));

static int fail(const Twine &Msg) {
  errs() << "vgpu-llc: " << Msg << "\n";
  return 1;
}


// "CLASS:A[:B]": the class name, with the factory's two arguments.
static std::string splitPassArgs(const std::string &Arg, VGPUPassArgs &Args) {
  StringRef Name, Rest;
  std::tie(Name, Rest) = StringRef(Arg).split(':');
  if (!Rest.empty()) {
    StringRef A, B;
    std::tie(A, B) = Rest.split(':');
    if (A.getAsInteger(10, Args.A))
      Args.A = 0;
    if (!B.empty() && B.getAsInteger(10, Args.B))
      Args.B = 0;
  }
  return Name.str();
}

// --compile-flag=NAME=V on the target machine's flags; false after a
// message.
static bool applyCompileFlags(VGPUCompileFlags &CF) {
  struct Field {
    const char *Name;
    uint8_t *Byte;
    uint32_t *Word;
  };
  const Field Fields[] = {
      {"OutRegMovesMode", &CF.OutRegMovesMode, nullptr},
      {"InitialBary", &CF.InitialBary, nullptr},
      {"InitialBaryInterpOnly", &CF.InitialBaryInterpOnly, nullptr},
      {"InitialTextureMul", &CF.InitialTextureMul, nullptr},
      {"InitialConst", &CF.InitialConst, nullptr},
      {"InitialTexture", &CF.InitialTexture, nullptr},
      {"BracBitTest", &CF.BracBitTest, nullptr},
      {"BracBuffer15", &CF.BracBuffer15, nullptr},
      {"BracBuffers0To13", &CF.BracBuffers0To13, nullptr},
      {"GlobalAllocator", &CF.GlobalAllocator, nullptr},
      {"PreallocatedRegMode", &CF.PreallocatedRegMode, nullptr},
      {"NoPreRACombiner", &CF.NoPreRACombiner, nullptr},
      {"NoPostRACombiner", &CF.NoPostRACombiner, nullptr},
      {"Mad", &CF.Mad, nullptr},
      {"SGPRVertexAttributes", &CF.SGPRVertexAttributes, nullptr},
      {"UseSimplePipeline", &CF.UseSimplePipeline, nullptr},
      {"EarlyPreamble", &CF.EarlyPreamble, nullptr},
      {"preamble", &CF.preamble, nullptr},
      {"ALUPerInitialTexture", nullptr, &CF.ALUPerInitialTexture},
      {"ShaderKind", nullptr, &CF.ShaderKind},
      {"ShaderLanguage", nullptr, &CF.ShaderLanguage},
      {"RegisterBudget", nullptr, &CF.RegisterBudget},
      {"LocalMemorySpiller", &CF.LocalMemorySpiller, nullptr},
  };
  for (const std::string &Text : CompileFlag) {
    StringRef Name, Value;
    std::tie(Name, Value) = StringRef(Text).split('=');
    uint32_t V = 0;
    const Field *F = nullptr;
    for (const Field &C : Fields)
      if (Name == C.Name)
        F = &C;
    if (!F || Value.getAsInteger(0, V)) {
      errs() << "vgpu-llc: --compile-flag: no field or value in '" << Text
             << "'\n";
      return false;
    }
    if (F->Byte)
      *F->Byte = uint8_t(V);
    else
      *F->Word = V;
  }
  return true;
}

// What a rewritten function may no longer hold; empty when clean.
static std::string checkRewritten(const MachineFunction &MF, bool Final) {
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB) {
      for (const MachineOperand &MO : MI.operands())
        if (MO.isReg() && MO.getReg().isVirtual())
          return "virtual register left";
      unsigned Opc = MI.getOpcode();
      const char *Name = VGPUInstrInfo::isTargetOpcode(Opc)
                             ? VGPUInstrInfo::getOpcodeName(Opc)
                             : "generic";
      if (MI.isCopy() || MI.isImplicitDef() || MI.isKill())
        return std::string(MI.isCopy() ? "COPY" : MI.isKill() ? "KILL"
                                                              : "IMPLICIT_DEF") +
               " left";
      if (!VGPUInstrInfo::isTargetOpcode(Opc))
        continue;
      if (VGPUInstrInfo::isMultiCopy(MI) || VGPUInstrInfo::isOutRegMove(MI) ||
          VGPUInstrInfo::isShuffle(MI) ||
          is_contained({unsigned(VGPU::VBARY), unsigned(VGPU::READ_REG),
                        unsigned(VGPU::WRITE_REG),
                        unsigned(VGPU::ZEROINIT_HIREG),
                        unsigned(VGPU::PSEUDOI32MUL),
                        unsigned(VGPU::PSEUDO_BRCSTACTIVE32),
                        unsigned(VGPU::PREDSPILLSTORE),
                        unsigned(VGPU::PREDSPILLLOAD),
                        unsigned(VGPU::PREDSTOREg), unsigned(VGPU::PREDLOADg),
                        unsigned(VGPU::PREDMOVE)},
                       Opc))
        return std::string(Name) + " left";
      bool Kept = VGPUInstrInfo::isCombineVec(MI) ||
                  is_contained({unsigned(VGPU::IBARY), unsigned(VGPU::ICONST),
                                unsigned(VGPU::ITEX), unsigned(VGPU::ITEXMUL),
                                unsigned(VGPU::IFAKEMOVri),
                                unsigned(VGPU::IFAKEMOV2ri),
                                unsigned(VGPU::IFAKEMOV3ri),
                                unsigned(VGPU::IFAKEMOV4ri),
                                unsigned(VGPU::FAKESTORE),
                                unsigned(VGPU::FAKESTORE4),
                                unsigned(VGPU::FAKESTOREv1),
                                unsigned(VGPU::FAKESTOREv2),
                                unsigned(VGPU::FAKESTOREv3),
                                unsigned(VGPU::FAKESTOREv4)},
                               Opc);
      if (VGPUInstrInfo::isPseudoOrGeneric(MI) && !Kept)
        return std::string(Name) + " left";
      if (Final && (VGPUInstrInfo::isCombineVec(MI) || Opc == VGPU::VECTORr ||
                    Opc == VGPU::VECTORi))
        return std::string(Name) + " left";
      // A counted vector load over consecutive registers is final; one over
      // scattered lanes is still the pseudo.
      if (Final && VGPUInstrInfo::isVectorLoadOpcode(Opc)) {
        unsigned Prev = 0;
        for (const MachineOperand &MO : MI.defs()) {
          if (!MO.isReg() || (MO.getReg() >= VGPU::HW_NULL0 &&
                              MO.getReg() <= VGPU::HW_NULL3))
            continue;
          unsigned A = VGPURegisterInfo::toArchReg(MO.getReg());
          if (Prev && A != Prev + 1)
            return std::string(Name) + " over scattered lanes left";
          Prev = A;
        }
      }
    }
  return "";
}

static bool verifyMachineInstrs() {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find("verify-machineinstrs");
  return It != Opts.end() &&
         static_cast<cl::opt<cl::boolOrDefault> *>(It->second)->getValue() ==
             cl::BOU_TRUE;
}

// IR passes on the module, then machine passes on machine functions made
// for its defined functions; IR out, or MIR after a machine pass.
static int runPasses(Module &M, VGPUTargetMachine &TM, raw_ostream &Out) {
  PassRegistry &R = *PassRegistry::getPassRegistry();
  std::unique_ptr<MachineModuleInfo> MMI;
  for (const std::string &Spec : RunPass) {
    VGPUPassArgs Args;
    Args.TM = &TM;
    std::string Arg = splitPassArgs(Spec, Args);
    const PassInfo *PI = R.getPassInfo(Arg);
    Pass *P = createVGPUPassByName(Arg, Args);
    if (!P && PI && PI->getNormalCtor())
      P = PI->createPass();
    if (!P)
      return fail("no pass '" + Arg + "'");
    if (auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(P)) {
      std::unique_ptr<Pass> Own(P);
      if (!MMI) {
        // The selector drives its fast selector directly.
        TM.getCompileFlags().OwnSelector = 1;
        MMI = std::make_unique<MachineModuleInfo>(&TM);
      }
      MP->doDirectInitialization(M);
      for (Function &F : M) {
        if (F.isDeclaration())
          continue;
        MachineFunction &MF = MMI->getOrCreateMachineFunction(F);
        if (!MF.getInfo<VGPUMachineFunctionInfo>())
          MF.initTargetMachineFunctionInfo(*TM.getSubtargetImpl());
        MP->runDirect(MF);
        if (verifyMachineInstrs() &&
            !MF.verify(nullptr, ("After " + Arg).c_str(), false))
          return fail("the machine code is broken after " + Arg);
      }
      MP->doDirectFinalization(M);
      continue;
    }
    if (dynamic_cast<MachineFunctionPass *>(P)) {
      delete P;
      return fail("'" + Arg + "' is a machine pass that runs only in a pipeline");
    }
    if (MMI) {
      delete P;
      return fail("'" + Arg + "' is an IR pass after a machine pass");
    }
    legacy::PassManager PM;
    PM.add(P);
    PM.run(M);
    if (VerifyEach) {
      std::string Msg;
      raw_string_ostream OS(Msg);
      if (verifyModule(M, &OS))
        return fail("the module is broken after " + Arg + ": " +
                    StringRef(Msg).trim());
    }
  }
  if (!MMI) {
    M.print(Out, nullptr);
    return 0;
  }
  printMIR(Out, M);
  for (Function &F : M)
    if (MachineFunction *MF = MMI->getMachineFunction(F))
      printMIR(Out, *MF);
  return 0;
}

namespace {
// Verifies each machine function where the full pipeline was cut or after a
// -run-pass pass, and remembers a failure (LLVM's own verifier pass would
// abort).
class VerifyCutPass : public MachineFunctionPass {
public:
  static char ID;
  VerifyCutPass(std::string Banner, bool &Failed)
      : MachineFunctionPass(ID), Banner(std::move(Banner)), Failed(Failed) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    // Live intervals and slot indexes are checked where they exist, LLVM's
    // LiveVariables is not: LLVM 19's PHI elimination leaves it stale where
    // a split edge carries an undefined incoming value.
    auto *LIS = getAnalysisIfAvailable<LiveIntervalsWrapperPass>();
    auto *SI = getAnalysisIfAvailable<SlotIndexesWrapperPass>();
    if (!MF.verify(LIS ? &LIS->getLIS() : nullptr, SI ? &SI->getSI() : nullptr,
                   Banner.c_str(), /*AbortOnError=*/false))
      Failed = true;
    return false;
  }

private:
  std::string Banner;
  bool &Failed;
};
char VerifyCutPass::ID = 0;

// LLVM's MIR printer writes a block's IR name as it is ("bb.3.name"), and
// its parser reads only letters, digits and "_-.$" there: a name with
// another character (an inlined GL function's "f.vf3[4].exit") is given
// those characters as "_" before the MIR is printed, so that it reads back.
class ReadableBlockNamesPass : public MachineFunctionPass {
public:
  static char ID;
  ReadableBlockNamesPass() : MachineFunctionPass(ID) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    for (MachineBasicBlock &MBB : MF) {
      BasicBlock *BB = const_cast<BasicBlock *>(MBB.getBasicBlock());
      if (!BB || !BB->hasName())
        continue;
      std::string Name = BB->getName().str();
      bool Changed = false;
      for (char &C : Name)
        if (!isAlnum(C) && C != '_' && C != '-' && C != '.' && C != '$') {
          C = '_';
          Changed = true;
        }
      if (Changed)
        BB->setName(Name);
    }
    return false;
  }
};
char ReadableBlockNamesPass::ID = 0;
} // namespace

namespace {
// --check=alloc: each function an allocator finished. The local
// allocator's record gives each rewritten read its value; a function
// finished without a record is checked for virtual registers only.
class CheckAllocPass : public MachineFunctionPass {
public:
  static char ID;
  explicit CheckAllocPass(std::string &Failure)
      : MachineFunctionPass(ID), Failure(Failure) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    if (!Failure.empty())
      return false;
    std::string Why;
    if (hasCheck("rewrite") || hasCheck("final"))
      Why = checkRewritten(MF, hasCheck("final"));
    else if (const VGPUAllocRecord *R = findAllocRecord(MF))
      Why = R->Checked ? R->Verdict : checkAllocationRecord(MF, *R);
    else if (MF.getProperties().hasProperty(
                 MachineFunctionProperties::Property::NoVRegs))
      for (const MachineBasicBlock &MBB : MF)
        for (const MachineInstr &MI : MBB)
          for (const MachineOperand &MO : MI.operands())
            if (Why.empty() && MO.isReg() && MO.getReg().isVirtual())
              Why = "virtual register left after allocation";
    if (!Why.empty())
      Failure = MF.getName().str() + ": " + Why;
    return false;
  }

private:
  std::string &Failure;
};
char CheckAllocPass::ID = 0;
} // namespace

static bool hasCheck(StringRef Name) {
  SmallVector<StringRef, 4> Parts;
  StringRef(Check).split(Parts, ',');
  return is_contained(Parts, Name) || is_contained(Parts, "all");
}
static bool checkAlloc() {
  return hasCheck("alloc") || hasCheck("rewrite") || hasCheck("final");
}
static bool checkHazards() { return hasCheck("hazards"); }

namespace {
// --check=hazards: the hazard checker on each function.
class CheckHazardsPass : public MachineFunctionPass {
public:
  static char ID;
  explicit CheckHazardsPass(std::string &Failure)
      : MachineFunctionPass(ID), Failure(Failure) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    std::vector<std::string> Found = VGPUHazard::findHazards(MF);
    for (const std::string &Line : Found) {
      if (!Failure.empty())
        Failure += "\n";
      Failure += Line;
    }
    return false;
  }

private:
  std::string &Failure;
};
char CheckHazardsPass::ID = 0;

// The register rewriter's stand-in: each COPY becomes its move through
// copyPhysReg; a copy onto itself is erased.
class CopyStandInPass : public VGPUMachineFunctionPass {
public:
  static char ID;
  CopyStandInPass() : VGPUMachineFunctionPass(ID) {}
  StringRef getPassName() const override { return "Copy stand-in"; }
  bool runOnMachineFunction(MachineFunction &MF) override {
    const TargetInstrInfo *TII = MF.getSubtarget().getInstrInfo();
    bool Changed = false;
    for (MachineBasicBlock &B : MF)
      for (MachineInstr &MI : make_early_inc_range(B)) {
        if (!MI.isCopy())
          continue;
        Register D = MI.getOperand(0).getReg(), S = MI.getOperand(1).getReg();
        if (D.isPhysical() && S.isPhysical() && D != S)
          TII->copyPhysReg(B, MI.getIterator(), MI.getDebugLoc(), D.asMCReg(),
                           S.asMCReg(), MI.getOperand(1).isKill());
        if (D.isPhysical() && S.isPhysical()) {
          MI.eraseFromParent();
          Changed = true;
        }
      }
    return Changed;
  }
};
char CopyStandInPass::ID = 0;
} // namespace

static void registerCopyStandIn() {
  if (!CopyStandIn || hasVGPUPassFactory("VGPURegRewriter"))
    return;
  PassRegistry::getPassRegistry()->registerPass(*new PassInfo(
      "Copy stand-in", "VGPURegRewriter", &CopyStandInPass::ID,
      PassInfo::NormalCtor_t(callDefaultCtor<CopyStandInPass>), false, false));
  registerVGPUPassFactory("VGPURegRewriter",
                          [](const VGPUPassArgs &) { return new CopyStandInPass(); });
}

static bool checkSched() { return hasCheck("sched"); }

// Turns on a boolean option the library registers, when it has it.
static void turnOnOption(StringRef Name) {
  if (cl::Option *O = cl::getRegisteredOptions().lookup(Name))
    static_cast<cl::opt<bool> *>(O)->setValue(true);
}

// The scheduler checks its regions as it writes them.
static void enableSchedCheck() { turnOnOption("vgpu-sched-check"); }

// The first region the scheduler reordered against a dependence.
static int schedFailure() {
  std::string W = takeVGPUSchedCheckFailure();
  if (W.empty())
    return 0;
  errs() << "vgpu-llc: schedule check: " << W << "\n";
  return 1;
}

static bool checkLM() { return hasCheck("lm"); }

// A run stopped by the global allocator with status 1 is out of registers:
// result 6, as the driver reports it.
template <typename Fn> static int runOutOfRegisters(VGPUTargetMachine &TM, Fn Run) {
  try {
    Run();
  } catch (const vgpu::FatalError &) {
    if (TM.getStatusCode() != 1)
      throw;
    errs() << "vgpu-llc: out of registers\n";
    return 6;
  }
  return 0;
}

// --check=lm: the local-memory spill layouts the spiller proved.
static int reportLMCheck() {
  std::vector<std::string> F = takeLMCheckFailures();
  for (const std::string &L : F)
    errs() << "vgpu-llc: local-memory check: " << L << "\n";
  return F.empty() ? 0 : 1;
}

static void enableLMCheck() { turnOnOption("vgpu-lm-check"); }

// The allocators keep their records for the check.
static void enableAllocRecord() { turnOnOption("vgpu-alloc-record"); }

static void printRefusals(VGPUTargetMachine &TM) {
  for (const auto &[Class, Count] : TM.getSelectionRefusals())
    errs() << "refused: " << Class << " " << Count << "\n";
}

static std::unique_ptr<VGPUTargetMachine> makeTargetMachine(const Module &M);

// Machine passes on the machine functions of a .mir file; MIR out.
// The module, target machine and machine functions of the .mir input; false
// after a message.
struct MIRInput {
  std::unique_ptr<MIRParser> Parser;
  std::unique_ptr<Module> M;
  std::unique_ptr<VGPUTargetMachine> TM;
  std::unique_ptr<MachineModuleInfo> MMI;
};
// The module and target machine of a .mir input; its machine functions are
// read by the caller into the machine-module information it chooses.
static bool readMIRModule(LLVMContext &Ctx, MIRInput &In) {
  SMDiagnostic Diag;
  In.Parser = createMIRParserFromFile(InputFile, Diag, Ctx);
  if (!In.Parser) {
    Diag.print("vgpu-llc", errs());
    return false;
  }
  In.M = In.Parser->parseIRModule();
  if (!In.M) {
    errs() << "vgpu-llc: " << InputFile << ": no IR module\n";
    return false;
  }
  if (!MTriple.empty())
    In.M->setTargetTriple(MTriple);
  vgpu::attachIntrinsicAttributes(*In.M);
  vgpu::contract::addDefaultConstantStoreLimit(*In.M);
  In.TM = makeTargetMachine(*In.M);
  if (!In.TM || !applyCompileFlags(In.TM->getCompileFlags()))
    return false;
  In.M->setDataLayout(In.TM->createDataLayout());
  return true;
}

namespace {
// Prints the module and each machine function as MIR.
class PrintMIRTextPass : public MachineFunctionPass {
public:
  static char ID;
  raw_ostream &OS;
  explicit PrintMIRTextPass(raw_ostream &O) : MachineFunctionPass(ID), OS(O) {}
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool doInitialization(Module &M) override {
    printMIR(OS, M);
    return false;
  }
  bool runOnMachineFunction(MachineFunction &MF) override {
    printMIR(OS, MF);
    return false;
  }
};
char PrintMIRTextPass::ID = 0;
} // namespace

// Machine passes through LLVM's pass manager, which gives them their
// analyses (LLVM's own passes by their registry names among them).
static int runManagedMachinePasses() {
  LLVMContext Ctx;
  MIRInput In;
  if (!readMIRModule(Ctx, In))
    return 1;
  Module *M = In.M.get();
  legacy::PassManager PM;
  auto *MMIWP = new MachineModuleInfoWrapperPass(In.TM.get());
  if (In.Parser->parseMachineFunctions(*M, MMIWP->getMMI())) {
    delete MMIWP;
    return 1;
  }
  // Messages of the passes go to the standard error here too.
  In.TM->getObjGenState().MessageSink = [](const std::string &Line) { errs() << Line; };
  // LLVM's machine scheduler and others ask for the pass configuration.
  TargetPassConfig *TPC = In.TM->createPassConfig(PM);
  PM.add(TPC);
  PM.add(MMIWP);
  TPC->setInitialized();
  bool Verify = verifyMachineInstrs();
  bool Failed = false;
  std::string FailedAfter;
  PassRegistry &R = *PassRegistry::getPassRegistry();
  for (const std::string &Spec : RunPass) {
    VGPUPassArgs Args;
    Args.TM = In.TM.get();
    std::string Arg = splitPassArgs(Spec, Args);
    Pass *P = createVGPUPassByName(Arg, Args);
    const PassInfo *PI = R.getPassInfo(Arg);
    if (!P && PI && PI->getNormalCtor())
      P = PI->createPass();
    if (!P || !dynamic_cast<MachineFunctionPass *>(P)) {
      delete P;
      return fail("'" + Arg + "' is not a machine pass");
    }
    PM.add(P);
    if (Verify)
      PM.add(new VerifyCutPass("After " + Arg, Failed));
  }
  std::string Text, AllocFailure, HazardFailure;
  raw_string_ostream OS(Text);
  if (checkAlloc())
    PM.add(new CheckAllocPass(AllocFailure));
  if (checkHazards())
    PM.add(new CheckHazardsPass(HazardFailure));
  PM.add(new PrintMIRTextPass(OS));
  PM.run(*M);
  if (Failed)
    return fail("the machine code is broken after the allocation passes");
  if (!AllocFailure.empty())
    return fail((hasCheck("alloc") ? "allocation check: " : "rewrite check: ") +
                AllocFailure);
  if (!HazardFailure.empty())
    return fail("hazard check: " + HazardFailure);
  if (schedFailure())
    return 1;
  std::error_code EC;
  ToolOutputFile Out(OutputFile, EC, sys::fs::OF_None);
  if (EC)
    return fail("cannot write '" + OutputFile + "': " + EC.message());
  Out.os() << Text;
  Out.keep();
  return 0;
}

static bool readMIR(LLVMContext &Ctx, MIRInput &In) {
  if (!readMIRModule(Ctx, In))
    return false;
  In.MMI = std::make_unique<MachineModuleInfo>(In.TM.get());
  return !In.Parser->parseMachineFunctions(*In.M, *In.MMI);
}

static int runMachinePasses() {
  // A pass that is not one of the backend's direct machine passes needs the
  // pass manager's analyses; the global allocator asks for loops.
  for (const std::string &Spec : RunPass) {
    VGPUPassArgs Args;
    std::string Arg = splitPassArgs(Spec, Args);
    if (!hasVGPUPassFactory(Arg) || Arg == "VGPURegAlloc" ||
        Arg == "VGPUGlobalRegAlloc")
      return runManagedMachinePasses();
    // A plain machine pass of ours runs under the pass manager too.
    std::unique_ptr<Pass> Probe(createVGPUPassByName(Arg, Args));
    if (!dynamic_cast<VGPUMachineFunctionPass *>(Probe.get()))
      return runManagedMachinePasses();
  }
  LLVMContext Ctx;
  MIRInput In;
  if (!readMIR(Ctx, In))
    return 1;
  Module *M = In.M.get();
  std::unique_ptr<VGPUTargetMachine> &TM = In.TM;
  MachineModuleInfo &MMI = *In.MMI;
  // Messages of the passes (the validator's) go to the standard error.
  TM->getObjGenState().MessageSink = [](const std::string &Line) { errs() << Line; };
  if (RegLimit)
    TM->getCompileFlags().RegisterBudget = RegLimit;
  bool Verify = verifyMachineInstrs();
  PassRegistry &R = *PassRegistry::getPassRegistry();
  for (const std::string &Spec : RunPass) {
    VGPUPassArgs Args;
    Args.TM = TM.get();
    std::string Arg = splitPassArgs(Spec, Args);
    std::unique_ptr<Pass> P(createVGPUPassByName(Arg, Args));
    const PassInfo *PI = R.getPassInfo(Arg);
    if (!P && PI && PI->getNormalCtor())
      P.reset(PI->createPass());
    auto *MP = dynamic_cast<VGPUMachineFunctionPass *>(P.get());
    if (!MP)
      return fail("'" + Arg + "' is not a machine pass of this target; "
                  "-run-pass on .mir runs machine passes");
    MP->doDirectInitialization(*M);
    for (Function &F : *M)
      if (MachineFunction *MF = MMI.getMachineFunction(F)) {
        MP->runDirect(*MF);
        if (Verify && !MF->verify(nullptr, ("After " + Arg).c_str(), false))
          return fail("the machine code is broken after " + Arg);
      }
    MP->doDirectFinalization(*M);
  }
  if (schedFailure())
    return 1;
  if (checkLM() && reportLMCheck())
    return 1;
  if (checkAlloc()) {
    std::string AllocFailure;
    CheckAllocPass C(AllocFailure);
    for (Function &F : *M)
      if (MachineFunction *MF = MMI.getMachineFunction(F))
        C.runOnMachineFunction(*MF);
    if (!AllocFailure.empty())
      return fail((hasCheck("alloc") ? "allocation check: " : "rewrite check: ") +
                  AllocFailure);
  }
  if (checkHazards()) {
    std::string HazardFailure;
    CheckHazardsPass C(HazardFailure);
    for (Function &F : *M)
      if (MachineFunction *MF = MMI.getMachineFunction(F))
        C.runOnMachineFunction(*MF);
    if (!HazardFailure.empty())
      return fail("hazard check: " + HazardFailure);
  }
  std::error_code EC;
  ToolOutputFile Out(OutputFile, EC, sys::fs::OF_None);
  if (EC)
    return fail("cannot write '" + OutputFile + "': " + EC.message());
  printMIR(Out.os(), *M);
  for (Function &F : *M)
    if (MachineFunction *MF = MMI.getMachineFunction(F))
      printMIR(Out.os(), *MF);
  Out.keep();
  return 0;
}

// The backend's messages (the validator's and the encoder's text) reach
// stderr, as a request's info log gets them.
static void connectMessages(VGPUTargetMachine &TM) {
  TM.getObjGenState().MessageSink = [](const std::string &Line) {
    errs() << Line;
  };
}

static std::unique_ptr<VGPUTargetMachine> makeTargetMachine(const Module &M) {
  std::string Err;
  const Target *T = lookupVGPUTarget(M.getTargetTriple(), Err);
  if (!T) {
    errs() << "vgpu-llc: " << Err << "\n";
    return nullptr;
  }
  TargetMachine *TM = T->createTargetMachine(M.getTargetTriple(), "", "",
                                             TargetOptions(), std::nullopt);
  if (!TM)
    errs() << "vgpu-llc: no target machine for '" << M.getTargetTriple() << "'\n";
  return std::unique_ptr<VGPUTargetMachine>(static_cast<VGPUTargetMachine *>(TM));
}

static bool writeObject(const VGPUEncodedObject &Obj) {
  std::error_code EC;
  ToolOutputFile Out(OutputFile, EC, sys::fs::OF_None);
  if (EC) {
    errs() << "vgpu-llc: " << OutputFile << ": " << EC.message() << "\n";
    return false;
  }
  Out.os().write(reinterpret_cast<const char *>(Obj.Bytes.data()), Obj.Bytes.size());
  Out.keep();
  return true;
}

// Machine functions from a .mir file through the encoder: the module form
// for the shader kinds that carry stage records, else the function form on
// the first defined function.
static int encodeMIR() {
  LLVMContext Ctx;
  MIRInput In;
  if (!readMIR(Ctx, In))
    return 1;
  std::unique_ptr<Module> &M = In.M;
  std::unique_ptr<VGPUTargetMachine> &TM = In.TM;
  MachineModuleInfo &MMI = *In.MMI;
  // No hazard inserter ran: real code is what it would have seen.
  VGPUObjGenState &S = TM->getObjGenState();
  S.MessageSink = [](const std::string &Line) { errs() << Line; };
  for (Function &F : *M)
    if (MachineFunction *MF = MMI.getMachineFunction(F))
      for (MachineBasicBlock &MBB : *MF)
        for (MachineInstr &MI : MBB)
          if (!is_contained({unsigned(VGPU::ITEX), unsigned(VGPU::ITEXMUL),
                             unsigned(VGPU::END), unsigned(VGPU::IBARY),
                             unsigned(VGPU::ICONST)},
                            MI.getOpcode()))
            S.OnlyPlaceholderCode = false;
  VGPUEncodedObject Obj;
  try {
    if (VGPU::isKind15(*M) || VGPU::isShaderKindInMidSet(*M)) {
      VGPUModuleEncoderPass P(*TM, "", &Obj, 0, 0, false);
      P.setMachineModuleInfo(&MMI);
      P.encodeModule(*M);
    } else {
      VGPUFunctionEncoderPass P(*TM, "", &Obj, 0, 0, false);
      P.setMachineModuleInfo(&MMI);
      for (Function &F : *M)
        if (!F.isDeclaration()) {
          P.encodeFunction(F);
          break;
        }
    }
  } catch (const vgpu::FatalError &E) {
    errs() << "vgpu-llc: encoding failed: " << E.what() << "\n";
    return 1;
  }
  if (Obj.Bytes.empty()) {
    errs() << "vgpu-llc: no machine function to encode\n";
    return 1;
  }
  return writeObject(Obj) ? 0 : 1;
}

// LLVM's string option Name, set to Value.
static void setLLVMStringOption(const char *Name, const std::string &Value) {
  auto &Opts = cl::getRegisteredOptions();
  auto It = Opts.find(Name);
  if (It != Opts.end())
    static_cast<cl::opt<std::string> *>(It->second)->setValue(Value);
}

// LLVM stops only at passes of its registry: a stop before a pass it does not
// know by that name (LLVM's own by class name, ours without an entry) becomes
// a stop after the nearest pass before it that it knows, found in a dry build
// of the list. False when there is none.
static bool translateUnknownStop(VGPUTargetMachine &TM) {
  auto Stop = VGPUCodeGenDriverPass::getStopPoint();
  PassRegistry &R = *PassRegistry::getPassRegistry();
  if (!Stop || R.getPassInfo(Stop->Name))
    return true;
  setLLVMStringOption(Stop->After ? "stop-after" : "stop-before", "");
  std::vector<std::string> Order;
  {
    legacy::PassManager Dry;
    SmallString<0> Bytes;
    raw_svector_ostream OS(Bytes);
    TM.addPassesToEmitFile(Dry, OS, nullptr, CodeGenFileType::ObjectFile);
    Order = getVGPUFullPipelineOrder();
  }
  if (Stop->After)
    return false;
  unsigned Seen = 0;
  for (size_t I = 0; I != Order.size(); ++I) {
    if (Order[I] != Stop->Name || ++Seen != Stop->Instance)
      continue;
    for (size_t K = I; K-- > 0;) {
      if (!R.getPassInfo(Order[K]))
        continue;
      unsigned Instance = 0;
      for (size_t J = 0; J <= K; ++J)
        Instance += Order[J] == Order[K];
      // LLVM counts instances from 0.
      setLLVMStringOption("stop-after",
                          Instance == 1 ? Order[K]
                                        : Order[K] + "," +
                                              std::to_string(Instance - 1));
      return true;
    }
  }
  return false;
}

// The uniformity analysis and the preamble, as the compile step runs them.
static int runPreamble(Module &M) {
  legacy::PassManager PM;
  PM.add(createUniformityAnalysisPass(false));
  PM.add(createVGPUPreambleTransformPass(nullptr, true, false));
  PM.run(M);
  if (VerifyEach) {
    std::string Msg;
    raw_string_ostream OS(Msg);
    if (verifyModule(M, &OS))
      return fail("the module is broken after VGPUPreambleTransform: " +
                  StringRef(Msg).trim());
  }
  return 0;
}

// A whole run goes through the code-generation driver: its result is the
// exit code and its messages go to stderr.
// The driver's options from the module's chip and the tool's level,
// register limit and validation.
static void setDriverOptions(LLCLibOptions &Options, const std::string &TT) {
  vgpu::VGPUTriple Triple(TT);
  uint32_t Chip = Triple.isGPUTarget() ? Triple.getChipID() : 0;
  Options.setOption(4, &Chip);
  uint32_t Level = OptLevel;
  Options.setOption(8, &Level);
  uint32_t Footprint = RegLimit;
  if (Footprint)
    Options.setOption(59, &Footprint);
  uint8_t Validate = ValidateObject;
  Options.setOption(5, &Validate);
}

static int compileThroughDriver(Module &M) {
  const std::string &TT = M.getTargetTriple();
  LLCLibOptions Options(TT.data(), uint32_t(TT.size()), nullptr, 0);
  // A stream of its own: the library connects the backend's messages only to
  // a stream other than errs().
  raw_fd_ostream Messages(2, false, true);
  Options.setOption(9, &Messages);
  if (vgpu::getTargetTriple(M.getContext()).empty())
    vgpu::setTargetTriple(M.getContext(), TT);
  setDriverOptions(Options, TT);
  Options.forcePipeline = Pipeline == "simple" ? 1 : Pipeline == "full" ? 2 : 0;
  // The pass order is the one the driver builds for this module and these
  // options; nothing runs.
  if (PassOrder)
    Options.passOrder = &outs();
  void *Object = nullptr;
  uint32_t Size = 0;
  uint32_t RC = llclibCompile(Options, M, nullptr, &Object, &Size, 0, 0);
  std::unique_ptr<uint8_t[]> Owned(static_cast<uint8_t *>(Object));
  if (RC != 0 || PassOrder)
    return int(RC);
  if (FileType == "obj") {
    std::error_code EC;
    ToolOutputFile Out(OutputFile, EC, sys::fs::OF_None);
    if (EC)
      return fail("cannot write '" + OutputFile + "': " + EC.message());
    Out.os().write(reinterpret_cast<const char *>(Owned.get()), Size);
    Out.keep();
  }
  return 0;
}

static int run(int argc, char **argv) {
  initializeVGPUTarget();
  registerVGPURegAlloc();
  // --help lists this tool's options, LLVM's -stop-after and -stop-before
  // among them, and none of the other targets'.
  for (const char *Name : {"stop-after", "stop-before"})
    if (cl::Option *O = cl::getRegisteredOptions().lookup(Name))
      O->addCategory(LLCCat);
  cl::HideUnrelatedOptions(LLCCat);
  cl::AddExtraVersionPrinter(
      [](raw_ostream &OS) { OS << "vglc version " VGLC_VERSION_STRING "\n"; });
  cl::ParseCommandLineOptions(argc, argv, "GPU backend driver\n");
  if (!Pipeline.empty() && Pipeline != "simple" && Pipeline != "full") {
    errs() << "vgpu-llc: --pipeline must be simple or full\n";
    return 1;
  }
  if (FileType != "null" && FileType != "obj") {
    errs() << "vgpu-llc: -filetype must be null or obj\n";
    return 1;
  }
  {
    SmallVector<StringRef, 6> Parts;
    StringRef(Check).split(Parts, ',', -1, false);
    std::string Meaning;
    for (StringRef P : Parts) {
      unsigned Mask = 0;
      if (parseVGPUMeaningChecks(P.str(), Mask)) {
        Meaning += (Meaning.empty() ? "" : ",") + P.str();
        continue;
      }
      if (P != "alloc" && P != "final" && P != "hazards" && P != "lm" &&
          P != "rewrite" && P != "sched") {
        errs() << "vgpu-llc: --check takes alloc, final, hazards, lm, rewrite, "
                  "sched, operands, inputs, frame, consts, addresses and all\n";
        return 1;
      }
    }
    // The meaning checks run inside the backend, in either pipeline.
    if (!Meaning.empty())
      setLLVMStringOption("vgpu-meaning-checks", Meaning);
  }
  if (RegLimit && RegLimit < 8) {
    errs() << "vgpu-llc: --reg-limit must be 0 or at least 8\n";
    return 1;
  }
  registerCopyStandIn();
  if (hasCheck("alloc"))
    enableAllocRecord();
  if (checkSched())
    enableSchedCheck();
  if (checkLM())
    enableLMCheck();
  if (FileType == "obj" && StringRef(InputFile).ends_with(".mir"))
    return encodeMIR();
  if (!RunPass.empty() && StringRef(InputFile).ends_with(".mir"))
    return runMachinePasses();
  auto &Opts = cl::getRegisteredOptions();
  bool StopAfter = Opts.count("stop-after") &&
                   Opts["stop-after"]->getNumOccurrences();
  bool StopBefore = Opts.count("stop-before") &&
                    Opts["stop-before"]->getNumOccurrences();
  if (StopAfter && StopBefore)
    return fail("-stop-after and -stop-before exclude each other");
  if (!RunPass.empty() && (StopAfter || StopBefore))
    return fail("-run-pass and -stop-after/-stop-before exclude each other");
  LLVMContext Ctx;
  SMDiagnostic Diag;
  std::unique_ptr<Module> M = parseIRFile(InputFile, Diag, Ctx);
  if (!M) {
    Diag.print("vgpu-llc", errs());
    return 1;
  }
  // Functions read by name get the attribute sets of our intrinsics; a GL
  // module gets the constant-store limit its compile driver would give it.
  if (!MTriple.empty())
    M->setTargetTriple(MTriple);
  vgpu::attachIntrinsicAttributes(*M);
  vgpu::contract::addDefaultConstantStoreLimit(*M);
  if (RunPass.empty() && !StopAfter && !StopBefore) {
    std::string Err;
    if (PassOrder && !lookupVGPUTarget(M->getTargetTriple(), Err)) {
      errs() << "vgpu-llc: " << Err << "\n";
      return 1;
    }
    return compileThroughDriver(*M);
  }
  if (Pipeline.empty())
    Pipeline = "simple";
  std::string Err;
  const Target *T = lookupVGPUTarget(M->getTargetTriple(), Err);
  if (!T) {
    errs() << "vgpu-llc: " << Err << "\n";
    return 1;
  }
  std::unique_ptr<TargetMachine> TMBase(T->createTargetMachine(
      M->getTargetTriple(), "", "", TargetOptions(), std::nullopt));
  if (!TMBase) {
    errs() << "vgpu-llc: no target machine for '" << M->getTargetTriple()
           << "'\n";
    return 1;
  }
  auto &TM = static_cast<VGPUTargetMachine &>(*TMBase);
  connectMessages(TM);
  // The passes find the compile flags (and the IR-pass settings) where the
  // driver publishes them.
  vgpu::SlotScope FlagsSlot(Ctx, vgpu::SlotCompileFlags,
                            reinterpret_cast<uintptr_t>(&TM.getCompileFlags()));
  vgpu::SlotScope SettingsSlot(Ctx, vgpu::SlotIRPassSettings, 0);
  // A pipeline cut at a pass takes the flags the driver's pipeline gives
  // the module, so that the code at the cut is that of the whole run (and
  // an object made from the cut's MIR has its words).
  LLCLibIRPassSettings DriverSettings;
  bool DriverFlags = RunPass.empty() && !PassOrder;
  unsigned EffectiveOptLevel = 2;
  if (DriverFlags) {
    const std::string &TT = M->getTargetTriple();
    LLCLibOptions Options(TT.data(), uint32_t(TT.size()), nullptr, 0);
    setDriverOptions(Options, TT);
    if (Pipeline == "simple"
            ? llclibSetUpSimplePipelineFlags(Options, *M, TM, DriverSettings)
            : llclibSetUpFullPipelineFlags(Options, *M, TM, DriverSettings))
      return 1;
    EffectiveOptLevel = Options.effectiveOptLevel;
  } else {
    TM.getCompileFlags().ShaderKind = VGPU::isKind15(*M) ? 15 : 0;
  }
  if (RegLimit)
    TM.getCompileFlags().RegisterBudget = RegLimit;
  // The global allocator as the library's flag gives it (with the driver's
  // flags, when the flag is given).
  if (cl::Option *O = cl::getRegisteredOptions().lookup("enable-vgpu-gra"))
    if (!DriverFlags || O->getNumOccurrences())
      TM.getCompileFlags().GlobalAllocator =
          static_cast<cl::opt<bool> *>(O)->getValue();
  // So does the safe-mode nop inserter.
  if (cl::Option *O = cl::getRegisteredOptions().lookup("safe-mode-nop"))
    if (!DriverFlags || O->getNumOccurrences())
      TM.getCompileFlags().SafeModeNops =
          static_cast<cl::opt<bool> *>(O)->getValue();
  if (!applyCompileFlags(TM.getCompileFlags()))
    return 1;
  if (vgpu::getTargetTriple(Ctx).empty())
    vgpu::setTargetTriple(Ctx, M->getTargetTriple());

  std::error_code EC;
  ToolOutputFile Out(OutputFile, EC, sys::fs::OF_None);
  if (EC)
    return fail("cannot write '" + OutputFile + "': " + EC.message());
  if (CLEnablePreamble && !PassOrder && RunPass.empty())
    if (int RC = runPreamble(*M))
      return RC;
  if (!RunPass.empty()) {
    int RC = runPasses(*M, TM, Out.os());
    printRefusals(TM);
    if (RC == 0)
      Out.keep();
    return RC;
  }

  if (Pipeline == "simple") {
    VGPUCodeGenDriverPass Driver(TM, nullptr, nullptr, 0);
    Driver.buildPassList(VGPU::isKind15(*M), VGPU::isShaderKindInMidSet(*M));
    if (PassOrder) {
      if (auto Stop = VGPUCodeGenDriverPass::getStopPoint())
        if (!Driver.applyStop(*Stop))
          return fail("the simple pipeline has no pass '" + Stop->Name + "'");
      Driver.printPassOrder(outs());
      return 0;
    }
    if (auto Stop = VGPUCodeGenDriverPass::getStopPoint())
      if (!Driver.applyStop(*Stop))
        return fail("the simple pipeline has no pass '" + Stop->Name + "'");
    std::vector<std::string> Absent = Driver.getAbsentPasses();
    if (!Absent.empty()) {
      errs() << "vgpu-llc: " << getAbsentPassesMessage(Absent) << "\n";
      return 1;
    }
    Driver.setVerifyEach(VerifyEach);
    Driver.setCutOutput(&Out.os());
    Driver.runOnModule(*M);
    printRefusals(TM);
    if (!Driver.getFailure().empty())
      return fail(Driver.getFailure());
    if (schedFailure())
      return 1;
    Out.keep();
    return 0;
  }

  // The driver's IR target passes, then LLVM's code generation.
  setVGPUDirectSelection(TM, *M);
  VGPUIRTargetSettings Settings;
  Settings.VerifyEach = VerifyEach;
  Settings.OptLevel = EffectiveOptLevel;
  if (auto Stop = VGPUCodeGenDriverPass::getStopPoint()) {
    Settings.StopName = Stop->Name;
    Settings.StopAfter = Stop->After;
  }
  legacy::PassManager IRPM, LatePM;
  bool IRCut = false;
  std::vector<VGPUIRTargetEntry> IRList =
      addVGPUIRTargetPasses(IRPM, LatePM, TM, *M, Settings, &IRCut);
  std::vector<std::string> IRAbsent;
  for (const VGPUIRTargetEntry &E : IRList) {
    if (PassOrder)
      outs() << E.ClassName << (E.Present ? "" : "\tabsent") << "\n";
    if (!E.Present)
      IRAbsent.push_back(E.ClassName);
  }
  if (IRCut || (!PassOrder && !IRAbsent.empty())) {
    if (PassOrder)
      return 0;
    if (!IRAbsent.empty()) {
      errs() << "vgpu-llc: " << getAbsentPassesMessage(IRAbsent) << "\n";
      return 1;
    }
    IRPM.run(*M);
    LatePM.run(*M);
    M->print(Out.os(), nullptr);
    Out.keep();
    return 0;
  }
  // The translation clears the stop options: the name is taken first.
  std::string StopName = Settings.StopName;
  if (!PassOrder && !translateUnknownStop(TM))
    return fail("the full pipeline cannot stop at '" + StopName + "'");
  bool CutBroken = false;
  std::string AllocFailure, HazardFailure;
  // The object stream outlives the passes that write into it.
  SmallString<0> ObjectBytes;
  raw_svector_ostream Object(ObjectBytes);
  legacy::PassManager PM;
  bool Failed = TM.addPassesToEmitFile(PM, Object, nullptr,
                                       CodeGenFileType::ObjectFile, !VerifyEach);
  if (auto Stop = VGPUCodeGenDriverPass::getStopPoint()) {
    const PassInfo *PI = PassRegistry::getPassRegistry()->getPassInfo(Stop->Name);
    std::unique_ptr<Pass> Probe(PI && PI->getNormalCtor() ? PI->createPass()
                                                          : nullptr);
    // Before the selector there is no machine code yet: the module is IR.
    bool Machine = Probe && dynamic_cast<MachineFunctionPass *>(Probe.get()) &&
                   (Stop->After || Stop->Name != "VGPUInstructionSelector");
    if (Machine && verifyMachineInstrs())
      PM.add(new VerifyCutPass("After " + Stop->Name, CutBroken));
    if (Machine && checkAlloc())
      PM.add(new CheckAllocPass(AllocFailure));
    if (Machine && checkHazards())
      PM.add(new CheckHazardsPass(HazardFailure));
    if (Machine) {
      PM.add(new ReadableBlockNamesPass());
      PM.add(createPrintMIRPass(Out.os()));
    } else
      PM.add(createPrintModulePass(Out.os()));
  }
  const std::vector<std::string> &Absent = getVGPUFullPipelineAbsent();
  if (PassOrder) {
    for (const std::string &N : getVGPUFullPipelineOrder()) {
      outs() << N;
      if (std::find(Absent.begin(), Absent.end(), N) != Absent.end())
        outs() << "\tabsent";
      const std::vector<std::string> &Skipped = getVGPUFullPipelineSkipped();
      if (std::find(Skipped.begin(), Skipped.end(), N) != Skipped.end())
        outs() << "\tskipped";
      else if (N == "VGPURegRewriter" && CopyStandIn &&
               PassRegistry::getPassRegistry()->getPassInfo(N) &&
               PassRegistry::getPassRegistry()->getPassInfo(N)->getPassName() ==
                   StringRef("Copy stand-in"))
        outs() << "\tstand-in";
      outs() << "\n";
    }
    return 0;
  }
  if (!Absent.empty()) {
    errs() << "vgpu-llc: " << getAbsentPassesMessage(Absent) << "\n";
    return 1;
  }
  if (Failed) {
    errs() << "vgpu-llc: the target cannot emit this module\n";
    return 1;
  }
  if (int RC = runOutOfRegisters(TM, [&] {
        IRPM.run(*M);
        LatePM.run(*M);
        PM.run(*M);
      }))
    return RC;
  printRefusals(TM);
  if (checkLM() && reportLMCheck())
    return 1;
  if (CutBroken)
    return fail("the machine code is broken after " +
                VGPUCodeGenDriverPass::getStopPoint()->Name);
  if (!AllocFailure.empty())
    return fail((hasCheck("alloc") ? "allocation check: " : "rewrite check: ") +
                AllocFailure);
  if (!HazardFailure.empty())
    return fail("hazard check: " + HazardFailure);
  if (schedFailure())
    return 1;
  if (FileType == "obj")
    Out.os().write(ObjectBytes.data(), ObjectBytes.size());
  Out.keep();
  return 0;
}

// LLVM's own fatal errors (livevars on machine code that is not in SSA
// form, say) end the run with their text and code 1, as ours do, instead of
// an abort. No exception: LLVM's frames have no unwinding cleanups.
static void onLLVMFatalError(void *, const char *Reason, bool) {
  errs() << "vgpu-llc: " << (Reason ? Reason : "unknown LLVM error") << "\n";
  errs().flush();
  std::exit(1);
}

int main(int argc, char **argv) {
  // A fatal error of a pass ends the run with its message, not a crash.
  install_fatal_error_handler(onLLVMFatalError, nullptr);
  try {
    return run(argc, argv);
  } catch (const vgpu::FatalError &E) {
    errs() << "vgpu-llc: " << E.what() << "\n";
    return 1;
  }
}
