//===- LLCLib.cpp - The code-generation driver ----------------------------===//
//
// The options record, the common front half of llclibCompile (target look-up,
// target machine, LLVM context set-up, compile flags) and the copying of the
// options into the compile flags. The two back halves are in
// LLCLibPipelines.cpp.
//
//===----------------------------------------------------------------------===//

#include "llvm/llclib/LLCLib.h"
#include "LLCLibInternal.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUShaderKind.h"
#include "VGPUTargetMachine.h"
#include "VGPURegAlloc.h"
#include "VGPUPassConfig.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/Timer.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/VGPU/InstructionCount.h"
#include "llvm/VGPU/PassTiming.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUContextState.h"
#include "llvm/VGPU/VGPUTriple.h"

#include <exception>
#include <map>
#include <memory>
#include <string>

using namespace llvm;

// Takes a module and an options record through target set-up to one of two code-generation
// pipelines. llclibCompile checks the triple, leases a target machine, publishes that machine's
// flags through context slots, fills them from the options and then chooses the simple or the full
// pipeline. The options record is also working state: several steps write corrected values back
// into it for later steps to read, so their order matters. Machines may be kept between compiles
// by LLCLibTargetMachines; a lease lends one out and restores it on release. Failures come back as
// status codes, mostly with a message on the request's error stream.
llvm::sys::SmartMutex<true> initializeMutex;

cl::opt<bool> DisableSimplePipeline("disable-sp",
                                    cl::desc("Disable simple pipeline"),
                                    cl::init(false));
// Upper limit on instructions for the simple pipeline; shader kinds in the mid set use a fixed 50
// instead.
cl::opt<unsigned> SPThreshold("size-sp", cl::init(208));
// When set, copyLeadFlags writes it into the options record, so it overrides what the request
// asked for.
cl::opt<bool> ForceMk4RegFileLayout(
    "mk4-regfile-layout",
    cl::desc("Force mk4 style regfile layout regardless of arch"),
    cl::init(false));
cl::opt<bool> InstCoverage(
    "inst-coverage",
    cl::desc("Enable instruction coverage [to be used with -interp-obj]"),
    cl::init(false));
// When off, setCompileFlags does not even ask wantsOpenCLSinglePool, so openCLSinglePoolMode 1
// cannot turn the pool on either.
static cl::opt<bool> EnableOpenCLSinglePool(
    "vgpu-enable-opencl-single-pool",
    cl::desc("Enable single pool for OpenCL for supported arch"),
    cl::init(true));
// When off, modules of the mid-set shader kinds get no global allocator from setCompileFlags and
// lose the single register pool with it.
cl::opt<bool> EnableUnifiedRA("vgpu-enable-unified-ra",
                              cl::desc("Enable unified RA (Global RA for DX)"),
                              cl::init(true));

namespace {

// Runs each time the constructor below builds an options record, so it may be entered repeatedly
// and from several threads. The lock serialises the changes to LLVM's process-wide registries.
void registerTargets() {
  llvm::sys::SmartScopedLock<true> Lock(initializeMutex);
  initializeVGPUTarget();
  registerVGPURegAlloc();
  PassRegistry &R = *PassRegistry::getPassRegistry();
  initializeAnalysis(R);
  initializeCodeGen(R);
}

unsigned countDefined(const Module &M) {
  unsigned N = 0;
  for (const Function &F : M)
    N += !F.isDeclaration();
  return N;
}

bool isGen6OrLater(const vgpu::VGPUTriple &T) {
  return T.isGPUTarget() && T.getChipGeneration() >= 6;
}

// An indirect call has no called function and so never matches.
bool callsIntrinsic(const Instruction &I, StringRef Name) {
  const auto *CI = dyn_cast<CallInst>(&I);
  const Function *F = CI ? CI->getCalledFunction() : nullptr;
  return F && F->getName() == Name;
}

} // namespace

// The lengths are taken as given, so the texts need no terminating NUL. A null pointer leaves the
// string empty whatever its length says.
LLCLibOptions::LLCLibOptions(const char *Triple, uint32_t TripleLength,
                             const char *Features, uint32_t FeaturesLength)
    : errorStream(&llvm::errs()) {
  if (Triple)
    targetTriple.assign(Triple, TripleLength);
  if (Features)
    targetFeatures.assign(Features, FeaturesLength);
  registerTargets();
}

LLCLibOptions::~LLCLibOptions() = default;

// Value points at storage whose type depends on the id: a std::string for 1, 2 and 55, a uint32_t
// for the ids that use U32, and a uint8_t for those in the table. These are dereferenced at once
// and copied, so the pointer must be valid and of the matching type. The result is 1 for an
// accepted option and 0 for an id above 69 or a null stream.
uint32_t LLCLibOptions::setOption(uint32_t Id, void *Value) {
  if (Id > 69)
    return 0;
  auto Str = [&](std::string &F) { F = *static_cast<const std::string *>(Value); };
  auto U32 = [&](uint32_t &F) { F = *static_cast<const uint32_t *>(Value); };
  auto U8 = [&](uint8_t &F) { F = *static_cast<const uint8_t *>(Value); };
  switch (Id) {
  // These ids are accepted without effect, so a caller that sets them sees no failure.
  case 0: case 13: case 14: case 16: case 58:
    return 1;
  case 1: Str(targetTriple); return 1;
  case 2: Str(targetFeatures); return 1;
  case 55: Str(unusedName); return 1;
  case 3: U32(relocationModel); return 1;
  case 4: U32(chipId); return 1;
  case 8: U32(optLevel); return 1;
  case 11: U32(outputFileType); return 1;
  case 39: U32(initialTextureThreshold); return 1;
  case 50: U32(waveSizeFactor); return 1;
  case 59: U32(registerFootprint); return 1;
  case 60: U32(secondaryFootprint); return 1;
  case 61: U32(loadStoreVectorize); return 1;
  case 67: U32(openCLSinglePoolMode); return 1;
  case 68: U32(sampleGroupSize); return 1;
  case 9:
    // A null stream does take effect, by restoring stderr, even though the result is 0.
    if (!Value) {
      errorStream = &llvm::errs();
      return 0;
    }
    errorStream = static_cast<raw_ostream *>(Value);
    return 1;
  // Here the pointer itself is stored, so what it points at must stay alive for as long as it is
  // used.
  case 10: literalData = Value; return 1;
  case 23: clearPassSwitch0 = Value != nullptr; return 1;
  default: break;
  }
  // The position in the table is the option id, for example 30 for mk4RegFileLayout. Null entries
  // belong to ids that the switch has already answered, so moving an id from one to the other
  // means changing both.
  static uint8_t LLCLibOptions::*const Bytes[70] = {
      nullptr, nullptr, nullptr, nullptr, nullptr,
      &LLCLibOptions::validateObject, &LLCLibOptions::skipCodeGen,
      &LLCLibOptions::keepIRPasses, nullptr, nullptr, nullptr, nullptr,
      &LLCLibOptions::undefInit, nullptr, nullptr, &LLCLibOptions::quietPassed,
      nullptr, &LLCLibOptions::safeModeNop, &LLCLibOptions::disableScheduler,
      &LLCLibOptions::localMemorySpill, &LLCLibOptions::enablePreRACombiner,
      &LLCLibOptions::enablePostRACombiner, &LLCLibOptions::cbCaching, nullptr,
      &LLCLibOptions::namedConstBoundsCheck,
      &LLCLibOptions::defaultUBOBoundsCheck, &LLCLibOptions::userUBOBoundsCheck,
      &LLCLibOptions::enableSGPR, &LLCLibOptions::enableUGPR,
      &LLCLibOptions::singlePoolSingleBlock, &LLCLibOptions::mk4RegFileLayout,
      &LLCLibOptions::singlePoolMultiBlock, &LLCLibOptions::predication,
      &LLCLibOptions::flag33, &LLCLibOptions::preamble,
      &LLCLibOptions::earlyPreamble, &LLCLibOptions::instancePacking,
      &LLCLibOptions::flag37, &LLCLibOptions::bindlessCBPreload, nullptr,
      &LLCLibOptions::constMulTexture, &LLCLibOptions::flag41,
      &LLCLibOptions::constColorBypass, &LLCLibOptions::fastColorBypass,
      &LLCLibOptions::initialTexture, &LLCLibOptions::initialBary,
      &LLCLibOptions::gatherPatching, &LLCLibOptions::flag47,
      &LLCLibOptions::astcPatching, &LLCLibOptions::noEarlyInit, nullptr,
      &LLCLibOptions::forceMemLayout, &LLCLibOptions::perFiberMode,
      &LLCLibOptions::vulkanApi, &LLCLibOptions::instructionCoverage, nullptr,
      &LLCLibOptions::r24UnormPatching, &LLCLibOptions::unsafeFPMath, nullptr,
      nullptr, nullptr, nullptr, &LLCLibOptions::emitFlag62,
      &LLCLibOptions::robustBufferAccess, &LLCLibOptions::flag64,
      &LLCLibOptions::fragmentOnlyFlag, &LLCLibOptions::flag66, nullptr,
      nullptr, &LLCLibOptions::unifiedScheduler};
  VGPU_ASSERT(Bytes[Id], "an option without a field");
  U8(this->*Bytes[Id]);
  return 1;
}

// The triple check and target look-up shared by both halves.
uint32_t llclib::lookUpTarget(LLCLibOptions &O, Module &M, const Target *&T) {
  raw_ostream &E = *O.errorStream;
  // The context's triple and the requested one are compared as text, so two spellings of the same
  // target do not match.
  if (vgpu::getTargetTriple(M.getContext()).str() != O.targetTriple) {
    E << "llclib: error: module does not contain a target triple '"
      << O.targetTriple << "'.\n";
    return LLCLibTargetError;
  }
  // Only the part before the first dash names the architecture; a triple without a dash is used
  // whole.
  vgpu::VGPUTriple::ArchType Arch = vgpu::VGPUTriple::ParseArch(
      StringRef(O.targetTriple).split('-').first);
  if (Arch == vgpu::VGPUTriple::UnknownArch) {
    E << "llclib: error: could not find triple for target '" << O.targetTriple
      << "'.\n";
    return LLCLibTargetError;
  }
  StringRef Name = Arch == vgpu::VGPUTriple::vgpu_64 ? "vgpu_64"
                   : Arch == vgpu::VGPUTriple::vgpu  ? "vgpu"
                                                     : "";
  T = nullptr;
  for (const Target &Candidate : TargetRegistry::targets())
    if (!Name.empty() && Name == Candidate.getName())
      T = &Candidate;
  if (!T) {
    E << "llclib: error: invalid target '" << O.targetTriple << "'.\n";
    return LLCLibTargetError;
  }
  // An unset CPU name becomes the architecture's name. createTargetMachine recognises that name
  // and passes an empty CPU on to the subtarget.
  if (O.cpuName.empty())
    O.cpuName = Name.str();
  return LLCLibSuccess;
}

// Translates the requested level into the one used: 0, 2 and 3 stay as they are, 1 becomes 2, and
// anything else is reported and ends the compile. It has to run before createTargetMachine, which
// reads effectiveOptLevel.
uint32_t llclib::checkOptLevel(LLCLibOptions &O) {
  switch (O.optLevel) {
  case 0: case 2: case 3:
    O.effectiveOptLevel = O.optLevel;
    return LLCLibSuccess;
  case 1:
    O.effectiveOptLevel = 2;
    return LLCLibSuccess;
  default:
    O.effectiveOptLevel = 4;
    *O.errorStream << "llclib: invalid optimization level.\n";
    return LLCLibInvalidOptLevel;
  }
}

// Kept target machines: one per key, lent to one compile at a time.
struct LLCLibTargetMachines::State {
  struct Kept {
    std::unique_ptr<VGPUTargetMachine> TM;
    // The LLVM settings of the machine as built: compiles change them (the
    // code generator resets the floating-point options from each function's
    // attributes).
    TargetOptions Options;
    // The value the machine had when built, put back by release() together with Options.
    bool O0WantsFastISel = false;
    // True while a lease points at this entry. During that time the entry must not be erased by
    // clear(), and a further request with the same key gets a machine of its own.
    bool Lent = false;
    // Gone before the machine their passes hold.
    llclib::KeptCodeGens Pipelines;
  };
  // A lease holds a pointer to the entry's Pipelines, so entries must not move when other keys are
  // added. std::map guarantees that; a container that relocates its elements would leave the
  // pointer dangling.
  std::map<std::string, Kept> Machines;
  uint64_t Generation = 0;
  // A running count that clear() does not reset. It includes the extra machines built because the
  // kept one was already lent.
  unsigned Built = 0;
};

LLCLibTargetMachines::LLCLibTargetMachines() : S(std::make_unique<State>()) {}
LLCLibTargetMachines::~LLCLibTargetMachines() = default;

// A changed number drops every kept machine, so call it only when no lease on them is outstanding.
// The same number again leaves them in place.
void LLCLibTargetMachines::noteOptionsGeneration(uint64_t Generation) {
  if (Generation != S->Generation)
    clear();
  S->Generation = Generation;
}

void LLCLibTargetMachines::clear() {
  bool Lent = false;
  for (const auto &Entry : S->Machines)
    Lent |= Entry.second.Lent;
  VGPU_ASSERT(!Lent, "target machines dropped while a compile holds one");
  S->Machines.clear();
}

unsigned LLCLibTargetMachines::built() const { return S->Built; }
// Sums only over the machines still kept, so unlike built() the figure falls when entries are
// cleared or erased.
unsigned LLCLibTargetMachines::pipelinesBuilt() const {
  unsigned N = 0;
  for (const auto &Entry : S->Machines)
    N += Entry.second.Pipelines.Built;
  return N;
}

unsigned LLCLibTargetMachines::pipelinesReused() const {
  unsigned N = 0;
  for (const auto &Entry : S->Machines)
    N += Entry.second.Pipelines.Reused;
  return N;
}

unsigned LLCLibTargetMachines::kept() const {
  return unsigned(S->Machines.size());
}

// The source is emptied so that only one lease ever gives the machine back; release() on the
// source then returns early.
llclib::TargetMachineLease::TargetMachineLease(TargetMachineLease &&Other) noexcept
    : Own(std::move(Other.Own)), TM(Other.TM), From(Other.From),
      Key(std::move(Other.Key)), Pipelines(Other.Pipelines) {
  Other.TM = nullptr;
  Other.From = nullptr;
  Other.Pipelines = nullptr;
}

llclib::TargetMachineLease &
llclib::TargetMachineLease::operator=(TargetMachineLease &&Other) noexcept {
  // The machine held so far is released before the new one is taken over. Without the identity
  // test, self-assignment would release the very machine it is meant to keep.
  if (this != &Other) {
    release();
    Own = std::move(Other.Own);
    TM = Other.TM;
    From = Other.From;
    Key = std::move(Other.Key);
    Pipelines = Other.Pipelines;
    Other.TM = nullptr;
    Other.From = nullptr;
    Other.Pipelines = nullptr;
  }
  return *this;
}

// Ends the lease in one of two ways: a machine owned by the lease is destroyed through Own, and a
// kept one is restored and marked free. The members are cleared first, so a second call does
// nothing. The keeper must still exist at this point, because its state is reached through From.
void llclib::TargetMachineLease::release() {
  VGPUTargetMachine *Held = TM;
  TM = nullptr;
  Pipelines = nullptr;
  Own.reset();
  if (!From || !Held)
    return;
  LLCLibTargetMachines::State &S = *From->S;
  From = nullptr;
  // The entry is looked up again rather than remembered, and its machine is compared with the held
  // one: the key may be gone, or may by now stand for a different machine. In either case there is
  // nothing to give back.
  auto It = S.Machines.find(Key);
  if (It == S.Machines.end() || It->second.TM.get() != Held)
    return;
  // A compile ended by an error leaves its machine half-way: it goes, as a
  // machine built for that compile alone would.
  if (std::uncaught_exceptions()) {
    S.Machines.erase(It);
    return;
  }
  // The machine returns to its state as built before it is marked free, so the next compile does
  // not inherit this one's options. Its pipelines stay in the entry for reuse.
  LLCLibTargetMachines::State::Kept &K = It->second;
  K.TM->resetCompileState();
  K.TM->Options = K.Options;
  K.TM->setO0WantsFastISel(K.O0WantsFastISel);
  K.Lent = false;
}

// Without a keeper the lease owns a fresh machine. With one, it borrows the machine stored under
// the key, building and storing it on first use, unless that machine is already lent. A failed
// build gives an empty lease and a message, so callers must test the result.
llclib::TargetMachineLease
llclib::createTargetMachine(LLCLibOptions &O, Module &M, const Target &T) {
  CodeGenOptLevel Level = O.effectiveOptLevel == 0   ? CodeGenOptLevel::None
                          : O.effectiveOptLevel == 3 ? CodeGenOptLevel::Aggressive
                                                     : CodeGenOptLevel::Default;
  // The subtarget knows chip names, not the architecture's: the generic
  // name would only draw LLVM's unknown-processor line on stderr.
  StringRef CPU = O.cpuName == "vgpu" || O.cpuName == "vgpu_64"
                      ? StringRef()
                      : StringRef(O.cpuName);
  std::string Triple = vgpu::getTargetTriple(M.getContext()).str();
  auto build = [&]() -> VGPUTargetMachine * {
    // A target can be registered without a machine constructor, in which case there is nothing to
    // build.
    if (!T.hasTargetMachine())
      return nullptr;
    // A codeModel of 0 means that no model was requested, and the choice is left to the backend.
    return static_cast<VGPUTargetMachine *>(createVGPUTargetMachine(
        T, llvm::Triple(Triple), CPU, O.targetFeatures, O.targetOptions,
        Reloc::Model(O.relocationModel),
        O.codeModel ? std::optional<CodeModel::Model>(
                          CodeModel::Model(O.codeModel))
                    : std::nullopt,
        Level, M.getDataLayoutStr()));
  };
  TargetMachineLease Lease;
  if (LLCLibTargetMachines *Keeper = O.targetMachines) {
    // Everything the machine is built from, and the chip; of the target
    // options a request sets only the unsafe floating-point one.
    std::string Key;
    raw_string_ostream KS(Key);
    // The NUL bytes keep neighbouring texts apart: without them, "ab" followed by "c" and "a"
    // followed by "bc" would give the same key. A new input to build() has to be added here too,
    // or compiles that differ in it would share a machine.
    KS << T.getName() << '\0' << Triple << '\0' << CPU << '\0'
       << O.targetFeatures << '\0' << M.getDataLayoutStr() << '\0'
       << O.relocationModel << ' ' << O.codeModel << ' ' << unsigned(Level)
       << ' ' << unsigned(O.targetOptions.UnsafeFPMath) << ' ' << O.chipId;
    KS.flush();
    LLCLibTargetMachines::State &S = *Keeper->S;
    auto It = S.Machines.find(Key);
    if (It == S.Machines.end()) {
      // When the build fails nothing is stored, the iterator stays at the end, and both branches
      // below are passed over with the lease still empty.
      if (VGPUTargetMachine *Built = build()) {
        ++S.Built;
        LLCLibTargetMachines::State::Kept K;
        K.TM.reset(Built);
        // Copied before any compile touches the machine, since release() restores exactly these
        // values.
        K.Options = Built->Options;
        K.O0WantsFastISel = Built->getO0WantsFastISel();
        It = S.Machines.emplace(Key, std::move(K)).first;
      }
    }
    if (It != S.Machines.end() && !It->second.Lent) {
      It->second.Lent = true;
      Lease = TargetMachineLease(It->second.TM.get(), Keeper, Key,
                                 &It->second.Pipelines);
    } else if (It != S.Machines.end()) {
      // The kept machine is in use, so this compile gets a private one that is never entered in
      // the map and dies with its lease.
      ++S.Built;
      Lease = TargetMachineLease(std::unique_ptr<VGPUTargetMachine>(build()));
    }
  } else {
    Lease = TargetMachineLease(std::unique_ptr<VGPUTargetMachine>(build()));
  }
  if (!Lease) {
    *O.errorStream << "llclib: error: could not find triple for target '"
                   << O.targetTriple << "'.\n";
    return Lease;
  }
  // The backend's messages (the encoder's fatal lines among them) go to
  // the request's stream; without one given they stay the last message.
  if (raw_ostream *E = O.errorStream; E && E != &errs())
    Lease->getObjGenState().MessageSink = [E](const std::string &Line) {
      *E << Line;
    };
  return Lease;
}

// Runs before the flag copies: the machine's flags are initialised and the pass settings reset
// here, and the copies then write over them. The slots receive plain pointers to both, so TM and
// Settings must outlive every reader of the slots.
void llclib::publishFlags(LLCLibOptions &O, Module &M, VGPUTargetMachine &TM,
                          LLCLibIRPassSettings &Settings) {
  vgpu::setTargetTriple(M.getContext(), O.targetTriple, false);
  VGPU_ASSERT(vgpu::getTargetTriple(M.getContext()).isGPUTarget(),
              "the code-generation driver needs a GPU triple");
  VGPUCompileFlags &Flags = TM.getCompileFlags();
  TM.initCompileFlags(Flags, M, O.chipId);
  TM.setDeviceChipId(O.chipId);
  Settings = LLCLibIRPassSettings();
  vgpu::setSlotPtr(M.getContext(), vgpu::SlotCompileFlags, &Flags);
  vgpu::setSlotPtr(M.getContext(), vgpu::SlotIRPassSettings, Settings.Bytes);
}

// A footprint of 0 means no request, and 1 to 7 is too small. A request for 5 warns and leaves
// RegisterBudget as it was, while 16 sets it to 16. The rejected value is zeroed in the options,
// so a second call does not warn again.
void applyRegisterFootprint(LLCLibOptions &O, VGPUCompileFlags &Flags) {
  if (O.registerFootprint >= 1 && O.registerFootprint <= 7) {
    *O.errorStream << "llclib: Warning: Minimum Register footprint expected is "
                   << 8 << " got " << O.registerFootprint
                   << " - compiling with default footprint!\n";
    O.registerFootprint = 0;
  }
  if (O.registerFootprint)
    Flags.RegisterBudget = O.registerFootprint;
}

// Steps shared by both flag copies: the single-pool and the per-option
// copies, the instruction count and the memory layout.
static void copyCommonFlags(LLCLibOptions &O, Module &M, VGPUCompileFlags &F) {
  // The pool flags are derived from the options as they stand now, so callers must make their
  // changes to the single-pool and mk4 options before this copy. The mk4 layout implies both pool
  // flags.
  F.singleRegisterPool = O.singlePoolSingleBlock || O.mk4RegFileLayout;
  F.mk4RegFileLayout = O.mk4RegFileLayout;
  F.singlePoolAnyBlock = O.mk4RegFileLayout || O.singlePoolMultiBlock;
  F.predication = O.predication;
  F.enableSGPR = O.enableSGPR;
  F.namedConstBoundsCheck = O.namedConstBoundsCheck;
  F.defaultUBOBoundsCheck = O.defaultUBOBoundsCheck;
  F.userUBOBoundsCheck = O.userUBOBoundsCheck;
  F.enableUGPR = O.enableUGPR;
  F.waveSizeFactor = O.waveSizeFactor;
  F.vulkanApi = O.vulkanApi;
  F.constMulTexture = O.constMulTexture;
  F.flag41 = O.flag41;
  F.constColorBypass = O.constColorBypass;
  F.fastColorBypass = O.fastColorBypass;
  F.flag33 = O.flag33;
  F.preamble = O.preamble;
  F.EarlyPreamble = O.earlyPreamble;
  F.instancePacking = O.instancePacking;
  F.instructionCoverage = O.instructionCoverage || InstCoverage;
  F.initialTextureThreshold = O.initialTextureThreshold;
  F.bindlessCBPreload = O.bindlessCBPreload;
  F.flag47 = O.flag47;
  F.robustBufferAccess = O.robustBufferAccess;
  F.flag64 = O.flag64;
  F.fragmentOnlyFlag = O.fragmentOnlyFlag;
  F.sampleGroupSize = O.sampleGroupSize;
  F.flag66 = O.flag66;
  F.unifiedScheduler = O.unifiedScheduler;
  // The size of the whole module decides: above 8000 counted instructions the preload is switched
  // off, while exactly 8000 keeps it. This has to follow the plain copy of the option above, which
  // would undo it.
  unsigned Count = 0;
  for (const Function &Fn : M)
    Count += vgpu::instructionCount(Fn);
  if (Count > 8000)
    F.bindlessCBPreload = 0;
  // Without forceMemLayout the result is 1 and perFiberMode has no effect; with it, perFiberMode
  // selects 0 and its absence 2.
  F.memoryLayout = !O.forceMemLayout ? 1 : O.perFiberMode ? 0 : 2;
}

// The first copies of both flag settings.
static void copyLeadFlags(LLCLibOptions &O, VGPUCompileFlags &F,
                          LLCLibIRPassSettings &S) {
  F.SafeModeNops = 0;
  F.NoScheduler = 0;
  S.Bytes[3] = S.Bytes[4] = S.Bytes[5] = 1;
  // Written to the options rather than to the flags, because copyCommonFlags later derives three
  // flags from this option.
  if (ForceMk4RegFileLayout)
    O.mk4RegFileLayout = 1;
  F.InitialTexture = O.initialTexture;
  F.CBCaching = O.cbCaching;
  F.astcPatching = O.astcPatching;
  F.noEarlyInit = O.noEarlyInit;
  F.gatherPatching = O.gatherPatching;
  F.kindBelow4 = 0;
  F.r24UnormPatching = O.r24UnormPatching;
  F.initialBary = O.initialBary;
}

// Several of these copies go one way only. An unset safeModeNop, an unset combiner option or a set
// validateObject leaves the matching flag as earlier steps made it, whereas NoScheduler, CBCaching
// and SecondRequestLimit are overwritten each time.
void llclib::copyRunFlags(LLCLibOptions &O, VGPUCompileFlags &F) {
  if (O.safeModeNop)
    F.SafeModeNops = 1;
  F.NoScheduler = O.disableScheduler;
  if (O.enablePreRACombiner)
    F.NoPreRACombiner = 0;
  if (O.enablePostRACombiner)
    F.NoPostRACombiner = 0;
  F.CBCaching = O.cbCaching;
  if (!O.validateObject)
    F.NoValidation = 1;
  applyRegisterFootprint(O, F);
  F.SecondRequestLimit = O.secondaryFootprint;
}

// Fills the flags in layers: the lead copies, the single-pool decision, the common copies, and
// last the rules for the module's shader kind, which override what came before. It may also change
// the single-pool options in O.
void setCompileFlags(LLCLibOptions &O, Module &M, const vgpu::VGPUTriple &T,
                     VGPUCompileFlags &F, LLCLibIRPassSettings &S) {
  copyLeadFlags(O, F, S);
  F.singleFunctionGlobalRA = 0;
  F.LocalMemorySpiller = O.localMemorySpill;
  F.validateObject = O.validateObject;
  // Decided before copyCommonFlags so that the options changed here reach the pool flags.
  if (isGen6OrLater(T) && VGPU::isLang7Kind7(M) && EnableOpenCLSinglePool &&
      wantsOpenCLSinglePool(O, M))
    O.singlePoolSingleBlock = O.singlePoolMultiBlock = 1;
  copyCommonFlags(O, M, F);
  F.flag37 = O.flag37;
  unsigned Defined = countDefined(M);
  // With two or more defined functions the single pool is given up, except in modules that satisfy
  // isLang7Kind7.
  if (Defined >= 2 && !VGPU::isLang7Kind7(M) && F.singleRegisterPool)
    F.singleRegisterPool = F.singlePoolAnyBlock = 0;

  bool UnifiedLSV = VGPU::isLang9OrLang4Kind13(M);
  // The chain sorts the module by kind, and the first match wins. Kind 15 gets the global
  // allocator, plus singleFunctionGlobalRA when exactly one function is defined; kind 1 only has
  // kindBelow4 raised.
  if (VGPU::isKind1Or15(M)) {
    F.NoSpillWeights = 0;
    if (VGPU::isKind15(M)) {
      F.GlobalAllocator = 1;
      if (Defined == 1)
        F.singleFunctionGlobalRA = 1;
    } else {
      F.kindBelow4 = 1;
    }
    F.unifiedRAMode = F.unifiedRAFlag = 0;
  } else if (VGPU::isKind0Or2Or3(M)) {
    F.kindBelow4 = 1;
    F.NoSpillWeights = 1;
    F.unifiedRAMode = F.unifiedRAFlag = 0;
  } else if (VGPU::isShaderKindInMidSet(M)) {
    // Both start switched off and come back only if the count below stays under 2.
    F.LocalMemorySpiller = 0;
    F.GlobalAllocator = 0;
    if (EnableUnifiedRA && isGen6OrLater(T)) {
      // Each defined function counts 1 and each call to the named intrinsic another 1. One
      // function without such a call totals 1 and gets the global allocator; one function with a
      // single call, or two functions, reaches 2 and does not.
      unsigned Total = 0;
      bool Ended = false;
      for (const Function &Fn : M) {
        if (Fn.isDeclaration())
          continue;
        ++Total;
        for (const BasicBlock &BB : Fn)
          for (const Instruction &I : BB)
            Total += callsIntrinsic(I, "llvm.vgpu.calculateprtuavoffset");
        if (Total >= 2) {
          Ended = true;
          break;
        }
      }
      if (!Ended) {
        F.GlobalAllocator = 1;
        F.LocalMemorySpiller = VGPU::isShaderLanguage7(M);
      }
    }
    bool Lang1Or7 = VGPU::isShaderLanguage1(M) || VGPU::isShaderLanguage7(M);
    // The single pool survives only for languages 1 and 7 with the global allocator chosen just
    // above. It is cleared in the options as well as in the flags, so that later readers of O see
    // the same decision.
    if (!(Lang1Or7 && EnableUnifiedRA && F.GlobalAllocator && isGen6OrLater(T))) {
      F.singleRegisterPool = F.singlePoolAnyBlock = 0;
      O.singlePoolSingleBlock = O.singlePoolMultiBlock = 0;
    }
    F.NoSpillWeights = 0;
    F.unifiedRAMode = 7;
    F.unifiedRAFlag = 1;
    F.LoadStoreVectorization = UnifiedLSV;
  } else {
    F.NoSpillWeights = 0;
    F.unifiedRAMode = F.unifiedRAFlag = 0;
  }
}

// The simple pipeline's counterpart of setCompileFlags. It shares the lead and common copies but
// applies one fixed set of allocator flags instead of rules by kind, and it finishes with the run
// flags.
void setSimplePipelineFlags(LLCLibOptions &O, Module &M,
                            const vgpu::VGPUTriple &T, VGPUCompileFlags &F,
                            LLCLibIRPassSettings &S) {
  copyLeadFlags(O, F, S);
  F.LocalMemorySpiller = 0;
  bool Lang1Or7 = VGPU::isShaderLanguage1(M) || VGPU::isShaderLanguage7(M);
  // Must come before copyCommonFlags, which turns these two options into the pool flags.
  if (VGPU::isShaderKindInMidSet(M) && !(isGen6OrLater(T) && Lang1Or7))
    O.singlePoolSingleBlock = O.singlePoolMultiBlock = 0;
  copyCommonFlags(O, M, F);
  F.simplePipeline = F.simplePipelineAux = 1;
  unsigned Defined = countDefined(M);
  if (Defined >= 2 && !VGPU::isLang7Kind7(M) && F.singleRegisterPool)
    F.singleRegisterPool = F.singlePoolAnyBlock = 0;
  // isSimplePipelineEligible already demands a single defined function, but forcePipeline 1
  // bypasses that test.
  VGPU_ASSERT(!(VGPU::isKind15(M) || VGPU::isShaderKindInMidSet(M)) ||
                  Defined == 1,
              "the simple pipeline takes one defined function");
  F.NoSpillWeights = 0;
  F.unifiedRAMode = F.unifiedRAFlag = 0;
  // Overrides the 0 that copyLeadFlags stored.
  F.kindBelow4 = 1;
  F.InitialTexture = O.initialTexture;
  F.initialBary = O.initialBary;
  llclib::copyRunFlags(O, F);
}

// Kind 15 qualifies on any chip, the mid-set kinds only from generation 6 on. The named metadata
// vetoes the simple pipeline by its mere presence, whatever it contains.
bool useSimplePipeline(Module &M, const vgpu::VGPUTriple &T) {
  if (!VGPU::isKind15(M) && !(VGPU::isShaderKindInMidSet(M) && isGen6OrLater(T)))
    return false;
  if (!isSimplePipelineEligible(M, T) || DisableSimplePipeline)
    return false;
  return !M.getNamedMetadata("disable_simplified_pipeline");
}

// A <4 x float> counts 4; anything that is not a fixed vector counts 1.
static unsigned elementCount(Type *Ty) {
  if (auto *V = dyn_cast<FixedVectorType>(Ty))
    return V->getNumElements();
  return 1;
}

// Accepts only a module with exactly one defined function made of a single basic block within the
// size limit. It then scans that block for calls that rule the simple pipeline out and, on
// generation 6, weighs certain memory calls more heavily.
bool isSimplePipelineEligible(Module &M, const vgpu::VGPUTriple &T) {
  bool Mid = VGPU::isShaderKindInMidSet(M);
  unsigned Threshold = Mid ? 50 : unsigned(SPThreshold);
  const Function *Only = nullptr;
  for (const Function &F : M)
    if (!F.isDeclaration()) {
      if (Only)
        return false;
      Only = &F;
    }
  if (!Only || Only->size() != 1)
    return false;
  const BasicBlock &BB = Only->front();
  unsigned N = BB.size();
  // The presence of this metadata is charged as one more instruction here, and on generation 6
  // also as one weighted element.
  unsigned B = M.getNamedMetadata("vgpu_no_base_pointers") ? 1 : 0;
  if (N + B > Threshold)
    return false;
  unsigned E = B;
  bool Gen6 = T.isGPUTarget() && T.getChipGeneration() == 6;
  bool BindlessCB = M.getNamedMetadata("vgpu.bindless.cb");
  unsigned Samplers = 0;
  bool LargeWG = false;
  uint32_t Chip = T.isGPUTarget() ? T.getChipID() : 0;
  const vgpu::ChipModelInfo *Model = vgpu::findChipModel(Chip);
  bool Mk5aRev0 = Model && Model->Model == vgpu::ChipModel::Mk5a &&
                  vgpu::getChipRevision(Chip) == 0;
  for (const Instruction &I : BB) {
    if (isa<AllocaInst>(I))
      return false;
    const auto *CI = dyn_cast<CallInst>(&I);
    const Function *Callee = CI ? CI->getCalledFunction() : nullptr;
    // Instructions other than direct calls matter only through the block's size, already tested
    // above.
    if (!Callee)
      continue;
    StringRef Name = Callee->getName();
    if (BindlessCB &&
        (Name == "llvm.vgpu.sized.dyn.fldc" || Name == "llvm.vgpu.sized.dyn.ildc" ||
         Name == "llvm.vgpu.sized.fldc" || Name == "llvm.vgpu.sized.ildc" ||
         Name == "llvm.vgpu.fldc" || Name == "llvm.vgpu.ildc"))
      return false;
    if (Name == "llvm.vgpu.sub.group.barrier" ||
        Name == "llvm.vgpu.subgroup.exclusive.int" ||
        Name == "llvm.vgpu.subgroup.inclusive.int" ||
        Name == "llvm.vgpu.subgroup.reduce.int" || Name == "llvm.vgpu.ball" ||
        Name == "llvm.vgpu.bany" || Name == "llvm.vgpu.get.dynamic.offset" ||
        (Mid && Name == "llvm.vgpu.calculateprtuavoffset"))
      return false;
    if (Name == "llvm.vgpu.sampler" || Name == "llvm.vgpu.samplergq") {
      // One sampler call of either name is allowed; the second ends the scan.
      if (++Samplers > 1)
        return false;
      continue;
    }
    if (Name == "llvm.opencl.reqd.work.group.size" && CI->arg_size() >= 3) {
      auto *X = dyn_cast<ConstantInt>(CI->getArgOperand(0));
      auto *Y = dyn_cast<ConstantInt>(CI->getArgOperand(1));
      auto *Z = dyn_cast<ConstantInt>(CI->getArgOperand(2));
      if (X && Y && Z) {
        // The product of the three constant sizes decides: 16 x 16 x 1 = 256 is refused, 8 x 16 x
        // 1 = 128 is accepted but marked large, and 127 or less has no effect. The mark matters
        // only for a barrier later in the block, on revision 0 of Mk5a with language 7.
        uint64_t P = X->getZExtValue() * Y->getZExtValue() * Z->getZExtValue();
        if (P > 255)
          return false;
        if (P > 127)
          LargeWG = true;
      }
      continue;
    }
    if (Name == "llvm.vorx.barrier" && LargeWG && Mk5aRev0 &&
        VGPU::isShaderLanguage7(M))
      return false;
    if (!Gen6)
      continue;
    if ((Name == "llvm.vgpu.fldgba" || Name == "llvm.vgpu.fldiba" ||
         Name == "llvm.vgpu.ldgba" || Name == "llvm.vgpu.ldiba") &&
        CI->arg_size() >= 2)
      E += elementCount(CI->getArgOperand(1)->getType());
    else if (Name == "llvm.vgpu.fstiba" || Name == "llvm.vgpu.stgba" ||
             Name == "llvm.vgpu.stiba")
      E += elementCount(CI->getType());
  }
  // On generation 6 each weighted element costs three more instructions. With a limit of 208, 100
  // instructions and 36 elements give 3 * 36 + 100 = 208 and pass, while 37 elements give 211 and
  // fail.
  return !Gen6 || 3 * E + N <= Threshold;
}

// A defined function that is neither a kernel nor the named register function rules the pool out,
// even when mode 1 asks for it. After that, mode 1 means yes, mode 2 means no, and other values
// leave it to the instruction mix, where one suitable kernel is enough.
bool wantsOpenCLSinglePool(LLCLibOptions &O, Module &M) {
  for (const Function &F : M)
    if (!F.isDeclaration() && !vgpu::isKernel(F) &&
        F.getName() != "__vorx_preallocRegisterFunc")
      return false;
  if (O.openCLSinglePoolMode == 1)
    return true;
  if (O.openCLSinglePoolMode == 2)
    return false;
  for (const Function &F : M) {
    if (F.isDeclaration() || !vgpu::isKernel(F))
      continue;
    // W counts 32-bit result elements and H those of 1 to 16 bits, so a <4 x half> result adds 4
    // to H. Other widths count in neither.
    uint64_t W = 0, H = 0;
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB) {
        // Phis and vector element moves are left out of the mix.
        if (isa<PHINode>(I) || isa<ExtractElementInst>(I) ||
            isa<InsertElementInst>(I) || isa<ShuffleVectorInst>(I))
          continue;
        Type *Ty = I.getType();
        uint64_t Count = 1;
        if (auto *V = dyn_cast<FixedVectorType>(Ty)) {
          Count = V->getNumElements();
          Ty = V->getElementType();
        } else if (auto *A = dyn_cast<ArrayType>(Ty)) {
          Count = A->getNumElements();
          Ty = A->getElementType();
        }
        if (!Ty->isFloatingPointTy() && !Ty->isIntegerTy())
          continue;
        unsigned Bits = Ty->getPrimitiveSizeInBits().getFixedValue();
        if (Bits == 32)
          W += Count;
        else if (Bits >= 1 && Bits <= 16)
          H += Count;
      }
    // With W = 20, an H of 31 gives 51 and qualifies, while 30 gives exactly 50 and does not. A
    // kernel with W of 10 or less never does.
    if (H >= W && W > 10 && H + W > 50)
      return true;
  }
  return false;
}

// The three known failure codes are reported first, whether or not validation was asked for; other
// status values are not treated as errors here. Passed is consulted only for the simple pipeline.
uint32_t llclib::statusCheck(LLCLibOptions &O, Module &M, uint32_t Status,
                             bool Simple, bool Passed) {
  raw_ostream &E = *O.errorStream;
  if (Status == 5) {
    E << "llclib: error: unsupported instructions" << ".\n";
    return LLCLibUnsupportedInstructions;
  }
  if (Status == 1) {
    E << "llclib: error: run out of registers" << ".\n";
    return LLCLibOutOfRegisters;
  }
  if (Status == VGPU::StatusPrivateMemoryLimit) {
    E << "llclib: error: private memory beyond the "
      << VGPU::MaxPrivateBytesPerFiber << " bytes a fiber may use.\n";
    return LLCLibTargetError;
  }
  if (!O.validateObject)
    return LLCLibSuccess;
  if (Simple && !Passed)
    return LLCLibValidationFailed;
  if (!O.quietPassed) {
    // Declarations are not counted. Three defined kernels print "PASSED (3 entry points)", while
    // none or one prints the plain word.
    unsigned Kernels = 0;
    for (const Function &F : M)
      Kernels += !F.isDeclaration() && vgpu::isKernel(F);
    if (Kernels <= 1)
      E << "PASSED\n";
    else
      E << "PASSED (" << Kernels << " entry points)\n";
  }
  return LLCLibSuccess;
}

void llclib::reportAbsent(LLCLibOptions &O, const std::vector<std::string> &Names) {
  *O.errorStream << "llclib: error: " << getAbsentPassesMessage(Names) << ".\n";
}

// The level is checked first, so an invalid one returns before the context or the machine is
// changed.
uint32_t llclib::beginFlagSetUp(LLCLibOptions &O, Module &M,
                                VGPUTargetMachine &TM,
                                LLCLibIRPassSettings &Settings) {
  if (uint32_t RC = checkOptLevel(O))
    return RC;
  publishFlags(O, M, TM, Settings);
  return LLCLibSuccess;
}

// Sets the flags up without compiling. Unlike llclibCompile it does not restore the context slots,
// so they still point at TM's flags and at Settings after it returns, and the caller must keep
// both alive while the slots are in use.
uint32_t llclibSetUpFullPipelineFlags(LLCLibOptions &O, Module &M,
                                      VGPUTargetMachine &TM,
                                      LLCLibIRPassSettings &Settings) {
  if (uint32_t RC = llclib::beginFlagSetUp(O, M, TM, Settings))
    return RC;
  vgpu::VGPUTriple Triple(O.targetTriple);
  setCompileFlags(O, M, Triple, TM.getCompileFlags(), Settings);
  setFullPipelineCodeGenFlags(O, M, Triple, TM, Settings);
  return LLCLibSuccess;
}

// Each early return hands back the status of the step that failed, before any pipeline has run. O
// is changed along the way, so a later compile with the same record starts from the adjusted
// options.
uint32_t llclibCompile(LLCLibOptions &O, Module &M, LLCLibAllocFn Alloc,
                       void **Output, uint32_t *OutputSize,
                       uint32_t EmissionArgument, uint32_t LiteralArgument) {
  LLVMContext &Ctx = M.getContext();
  // Stays null when pass timing is off for this context.
  Timer *Overhead = vgpu::isPassTimingEnabled(Ctx)
                        ? vgpu::getPassTimerByName(Ctx, "llclib overhead")
                        : nullptr;
  llclib::TimerRun Run(Overhead);
  const Target *T = nullptr;
  if (uint32_t RC = llclib::lookUpTarget(O, M, T))
    return RC;
  // Has to precede createTargetMachine, which builds the machine from these target options and
  // includes this one in the key of a kept machine.
  O.targetOptions.UnsafeFPMath = O.unsafeFPMath;
  if (uint32_t RC = llclib::checkOptLevel(O))
    return RC;
  llclib::TargetMachineLease TM = llclib::createTargetMachine(O, M, *T);
  if (!TM)
    return LLCLibTargetError;
  // Slots 5 and 6 point into this call's state: restored on every return.
  vgpu::SlotScope FlagsSlot(Ctx, vgpu::SlotCompileFlags, 0);
  // Both scopes come before publishFlags, which overwrites the slots. Being declared after TM,
  // they also end first, so the slots are restored before the lease is destroyed.
  vgpu::SlotScope SettingsSlot(Ctx, vgpu::SlotIRPassSettings, 0);
  LLCLibIRPassSettings Settings;
  llclib::publishFlags(O, M, *TM, Settings);
  vgpu::VGPUTriple Triple(O.targetTriple);
  setCompileFlags(O, M, Triple, TM->getCompileFlags(), Settings);
  // A forcePipeline of 1 takes the simple pipeline without any eligibility test, 0 lets the module
  // decide, and other values give the full one.
  bool Simple = O.forcePipeline == 1 ||
                (O.forcePipeline == 0 && useSimplePipeline(M, Triple));
  if (Simple) {
    Run.pause();
    // The simple pipeline takes a machine of its own: this one goes back
    // first, so that a kept one serves it.
    TM.release();
    return llclibRunSimplePipeline(O, M, Alloc, Output, OutputSize,
                                   EmissionArgument);
  }
  // These buffers are declared here so that they last for the whole full-pipeline run, which
  // receives them by reference.
  SmallString<0> Text;
  raw_svector_ostream Formatted(Text);
  std::string OutputText;
  return llclibRunFullPipeline(O, M, Triple, *TM, Alloc, Settings,
                               LiteralArgument, Overhead, EmissionArgument,
                               Formatted, OutputText, Output, OutputSize,
                               TM.keptPipelines());
}
