//===- VGPUTargetMachine.cpp - The GPU target machine and its options -----===//
//
// The eighteen backend options (registered when the library loads, in this
// order), construction of the target machine, the compile-flags block and the
// target-machine factory of both registered targets.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetMachine.h"
#include "VGPUMachineIRConverter.h"

#include "llvm/CodeGen/TargetPassConfig.h"
#include "VGPUPassConfig.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetObjGen.h"

#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "VGPUTargetObjectFile.h"
#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <mutex>

using namespace llvm;

// The options are file-local and leave this file by two routes. Five are read live through the
// getter functions below, so a getter sees the value at the moment of the call. The other thirteen
// are copied into a VGPUCompileFlags block by initCompileFlags, and a later change to one of them
// shows only after that function runs again. A new option needs one of these routes to have an
// effect elsewhere.
static cl::opt<bool> NoNopInsertion(
    "no-nop-insertion",
    cl::desc("Don't generate NOPs in between instructions to guarantee latency"),
    cl::init(false));
static cl::opt<bool> SafeModeNop(
    "safe-mode-nop",
    cl::desc("Insert 7 NOPs with long sync and short sync before every instruction"),
    cl::init(false));
static cl::opt<bool> NoSched("no-sched", cl::desc("Disable VGPU scheduler"),
                             cl::init(false));
static cl::opt<bool> DisablePreRACombiner("disable-pre-ra-combiner",
                                          cl::desc("Disable pre ra combiner"),
                                          cl::init(false), cl::Hidden);
static cl::opt<bool> DisablePostRACombiner("disable-post-ra-combiner",
                                           cl::desc("Disable post ra combiner"),
                                           cl::init(false), cl::Hidden);
static cl::opt<bool> DisablePostISelOpt(
    "disable-post-isel-optimizations",
    cl::desc("Disable post isel optimizations"), cl::init(false), cl::Hidden);
static cl::opt<bool> NoInstrValidation(
    "no-instr-validation",
    cl::desc("Check if instructions are correct before encoding"),
    cl::init(false));
// The local allocator's option shares the global one's description.
static cl::opt<bool> EnableVGPULRA(
    "enable-vgpu-lra", cl::desc("enable VGPU global register allocator"),
    cl::init(true), cl::Hidden);
// Independent of enable-vgpu-lra: nothing here makes one switch turn the other off. This one
// travels in the compile flags as GlobalAllocator, the local one through its getter.
static cl::opt<bool> EnableVGPUGRA(
    "enable-vgpu-gra", cl::desc("enable VGPU global register allocator"),
    cl::init(false), cl::Hidden);
static cl::opt<bool> EnableCBCaching("enable-cb-caching",
                                     cl::desc("Enable constant buffer caching"),
                                     cl::init(true));
static cl::opt<bool> EnableNewVectorize("enable-new-vectorize",
                                        cl::desc("enable new vectorize"),
                                        cl::init(true), cl::Hidden);
static cl::opt<bool> EnableSGPROpt("enable-sgpr-opt",
                                   cl::desc("Enable SGPRs for vertex attributes"),
                                   cl::init(true), cl::Hidden);
static cl::opt<bool> EnableAutoVecHint(
    "enable-auto-vec-hint", cl::desc("Enable automatic vector hint setting"),
    cl::init(true), cl::Hidden);
// Unlike its neighbours this is a number, handed on unchanged as LoadStoreVectorization, so values
// above 1 stay distinct.
static cl::opt<unsigned> EnableLoadStoreVec(
    "enable-loadstore-vec",
    cl::desc("Enable aggressive vectorization of load/stores"), cl::init(0),
    cl::Hidden);
static cl::opt<bool> CLMadEnable("cl-mad-enable", cl::desc("Enable mad opt"),
                                 cl::init(true), cl::Hidden);
static cl::opt<bool> EnableITex("enable-itex", cl::desc("Enable initial texture"),
                                cl::init(false), cl::Hidden);
static cl::opt<bool> NoRegSpill("no-reg-spill",
                                cl::desc("No calculating of spill weights"),
                                cl::init(false), cl::Hidden);
static cl::opt<bool> UPPFEnable("uppf-enable", cl::desc("Enables folding uGPRs"),
                                cl::init(false), cl::Hidden);

bool llvm::getNoNopInsertionOption() { return NoNopInsertion; }
bool llvm::getEnableVGPULRAOption() { return EnableVGPULRA; }
bool llvm::getEnableNewVectorizeOption() { return EnableNewVectorize; }
bool llvm::getEnableAutoVecHintOption() { return EnableAutoVecHint; }
bool llvm::getUPPFEnableOption() { return UPPFEnable; }

// Derives the subtarget's CPU name from the triple's architecture component alone. It reads no
// member of the target machine, which matters because the constructor calls it while the members
// are still being built.
std::string VGPUTargetMachine::getCPUNameForTriple(StringRef TripleText) {
  vgpu::VGPUTriple T(TripleText);
  std::string Family;
  std::string Arch = T.getArchName().str();
  vgpu::getChipFamilyName(Family, Arch.c_str());
  // The 64-bit architecture needs the suffix exactly once: a family "abc" becomes "abc_64", while
  // "abc_64" stays as it is. Other architectures keep the looked-up name.
  if (T.getArch() == vgpu::VGPUTriple::vgpu_64 &&
      !StringRef(Family).ends_with("_64"))
    Family += "_64";
  return Family;
}

// The caller's CPU reaches only the base class; the subtarget gets the name derived from the
// triple. Members are built in declaration order, so Subtarget, InstrInfo and FrameLowering must
// be declared before Lowering, whose second argument runs attachTargetObjects on them.
VGPUTargetMachine::VGPUTargetMachine(const Target &T, const Triple &TT,
                                     StringRef CPU, StringRef FS,
                                     const TargetOptions &Options,
                                     Reloc::Model RM, CodeModel::Model CM,
                                     CodeGenOptLevel OL,
                                     StringRef DataLayoutText)
    : LLVMTargetMachine(T,
                        DataLayoutText.empty() ? StringRef(DefaultDataLayout)
                                               : DataLayoutText,
                        TT, CPU, FS, Options, RM, CM, OL),
      TLOF(std::make_unique<VGPUTargetObjectFile>()),
      Subtarget(TT.str(), getCPUNameForTriple(TT.str()), FS),
      InstrInfo(&Subtarget), FrameLowering(&Subtarget),
      Lowering(*this, attachTargetObjects()) {
  initializeVGPUTarget();
  registerVGPUEncoderPasses();
  // LLVM's initAsmInfo builds the register, instruction, subtarget and assembler descriptions
  // through the factories registered for T, so those must be in place by this point.
  initAsmInfo();
}

// Runs inside Lowering's own initializer. The address of Lowering is passed before that object
// exists, so setTargetObjects may keep the pointer but must not use what it points to. Returning
// the subtarget lets the call stand as a constructor argument.
const VGPUSubtarget &VGPUTargetMachine::attachTargetObjects() {
  Subtarget.setTargetObjects(&InstrInfo, &InstrInfo.getRegisterInfo(),
                             &FrameLowering, &Lowering);
  return Subtarget;
}

VGPUTargetMachine::~VGPUTargetMachine() = default;

// Fills F for one module and, as a side effect, changes the target machine: the chip ID is also
// stored here and in the subtarget.
void VGPUTargetMachine::initCompileFlags(VGPUCompileFlags &F, const Module &M,
                                         uint32_t ChipID) {
  // Starting from a fresh block keeps values of an earlier module out of any field not assigned
  // below.
  F = VGPUCompileFlags();
  F.ShaderKind = VGPU::getShaderKindOf(M);
  F.ShaderLanguage = VGPU::getShaderLanguage(M);
  F.ChipID = ChipID;
  setDeviceChipId(ChipID);
  F.SafeModeNops = SafeModeNop;
  F.NoScheduler = NoSched;
  F.NoPreRACombiner = DisablePreRACombiner;
  F.NoPostRACombiner = DisablePostRACombiner;
  F.NoPostISelOpt = DisablePostISelOpt;
  F.LoadStoreVectorization = EnableLoadStoreVec;
  F.Mad = CLMadEnable;
  F.NoSpillWeights = NoRegSpill;
  F.GlobalAllocator = EnableVGPUGRA;
  F.NoValidation = NoInstrValidation;
  F.CBCaching = EnableCBCaching;
  F.SGPRVertexAttributes = EnableSGPROpt;
  F.InitialTexture = EnableITex;
}

void VGPUTargetMachine::resetCompileState() {
  // Assigning through the base reference replaces just the VGPUTargetMachineState part, so a field
  // added to that struct is reset with no change here. State kept in the subtarget, instruction
  // info or lowering is not covered and needs its own line below.
  static_cast<VGPUTargetMachineState &>(*this) = VGPUTargetMachineState();
  Subtarget.clearDeviceChipID();
  InstrInfo.setShaderKind(0);
  Lowering.resetKernelArgNumber();
}

// The chip ID is held twice, here and in the subtarget; setting it through this method keeps the
// two equal.
void VGPUTargetMachine::setDeviceChipId(uint32_t ChipID) {
  DeviceChipID = ChipID;
  Subtarget.setDeviceChipID(ChipID);
}

void VGPUTargetMachine::setBlockValue(const MachineBasicBlock &MBB,
                                      uint32_t Value) {
  // The key is the IR block, not the machine block. Machine blocks that come from the same IR
  // block share one entry and the last write wins; those without an IR block share the null key.
  BlockValues[MBB.getBasicBlock()] = Value;
}

// The result tells a stored 0 from a missing entry. On false, Value is left untouched.
bool VGPUTargetMachine::getBlockValue(const BasicBlock *BB,
                                      uint32_t &Value) const {
  auto It = BlockValues.find(BB);
  if (It == BlockValues.end())
    return false;
  Value = It->second;
  return true;
}

// Follows LLVM's convention that true means failure. For a file type other than an object it adds
// nothing and still reports success.
bool VGPUTargetMachine::addModuleEmitPasses(legacy::PassManagerBase &PM,
                                            raw_pwrite_stream &Out,
                                            CodeGenFileType FileType) {
  if (FileType == CodeGenFileType::ObjectFile)
    return addModuleEncoderPass(PM, Out);
  return false;
}

// The module encoder: the GPU object goes to Out.
bool VGPUTargetMachine::addModuleEncoderPass(legacy::PassManagerBase &PM,
                                             raw_pwrite_stream &Out) {
  VGPUPassArgs Args;
  Args.TM = this;
  // Only the stream's address is kept, so Out must outlive the run of the pass manager, not just
  // this call.
  Args.EncoderOut = &Out;
  // The emission chain adopts the container the functions went into.
  auto Make = [&](const char *Name) -> Pass * {
    Pass *P = createVGPUPassByName(Name, Args);
    // A pipeline that is kept for several runs gets a wrapper able to make the pass anew from the
    // same arguments. A null pass skips the wrapping and goes back to the caller as null.
    if (P && buildsKeptPipeline())
      P = makeFreshPerRun(P, getVGPUPassMaker(Name, Args));
    return P;
  };
  // The analysis is optional and is skipped when no pass comes back, whereas a missing encoder
  // fails the request. It is added first because the legacy pass manager runs passes in the order
  // of their addition.
  if (Pass *A = Make("MachineModuleAnalysis"))
    PM.add(A);
  Pass *P = Make("VGPUModuleEncoderPass");
  if (!P)
    return true;
  PM.add(P);
  return false;
}

// The machine-IR converter joins here with its pass.
bool VGPUTargetMachine::addMachineIRConverterPass(legacy::PassManagerBase &PM,
                                                  void *Arg) {
  // Arg must really point to a MachineIRConsumer, since the cast from void* checks nothing. Null
  // is refused before a pass is created.
  if (!Arg)
    return true;
  PM.add(createVGPUMachineIRConverterPass(this,
                                          static_cast<MachineIRConsumer *>(Arg)));
  return false;
}

// For objects, the code generation passes go in first and a failure there stops the chain before
// the encoder is added. With a cut pipeline the second operand is false, so the call succeeds
// without an encoder.
bool VGPUTargetMachine::addPassesToEmitFile(PassManagerBase &PM,
                                            raw_pwrite_stream &Out,
                                            raw_pwrite_stream *DwoOut,
                                            CodeGenFileType FileType,
                                            bool DisableVerify,
                                            MachineModuleInfoWrapperPass *MMIWP) {
  // A pipeline cut by -stop-after/-stop-before emits no object.
  if (FileType == CodeGenFileType::ObjectFile)
    return addVGPUCodeGenPasses(*this, PM, DisableVerify, MMIWP) ||
           (TargetPassConfig::willCompleteCodeGenPipeline() &&
            addModuleEmitPasses(PM, Out, FileType));
  // Other file types use LLVM's common path. Even when that succeeds, a non-empty
  // getVGPUFullPipelineAbsent() turns the result into failure.
  return LLVMTargetMachine::addPassesToEmitFile(PM, Out, DwoOut, FileType,
                                                DisableVerify, MMIWP) ||
         !getVGPUFullPipelineAbsent().empty();
}

// An unset relocation model becomes Static and an unset code model Small. The caller owns the
// returned machine.
TargetMachine *llvm::createVGPUTargetMachine(
    const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
    const TargetOptions &Options, std::optional<Reloc::Model> RM,
    std::optional<CodeModel::Model> CM, CodeGenOptLevel OL,
    StringRef DataLayoutText) {
  return new VGPUTargetMachine(T, TT, CPU, FS, Options,
                               RM.value_or(Reloc::Static),
                               CM.value_or(CodeModel::Small), OL,
                               DataLayoutText);
}

// The registry's factory: the request gives no layout text through LLVM 19's
// options, so the default layout holds.
static TargetMachine *createFromRegistry(const Target &T, const Triple &TT,
                                         StringRef CPU, StringRef FS,
                                         const TargetOptions &Options,
                                         std::optional<Reloc::Model> RM,
                                         std::optional<CodeModel::Model> CM,
                                         CodeGenOptLevel OL, bool) {
  return createVGPUTargetMachine(T, TT, CPU, FS, Options, RM, CM, OL);
}

// Both targets share one factory, which tells them apart by the Target and triple it receives. The
// once flag makes repeated or concurrent calls register them a single time.
void llvm::registerVGPUTargetMachines() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    for (Target *T : {&getTheVGPUTarget(), &getTheVGPU64Target()})
      TargetRegistry::RegisterTargetMachine(*T, createFromRegistry);
  });
}

// C linkage keeps the name unmangled, as LLVM's target initialization convention expects.
extern "C" void LLVMInitializeVGPUTarget() { registerVGPUTargetMachines(); }
