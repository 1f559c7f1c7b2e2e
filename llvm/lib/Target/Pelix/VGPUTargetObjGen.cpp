//===- VGPUTargetObjGen.cpp - The encoder passes --------------------------===//
//
// The module and function encoder passes, their label layout, the yield and
// texture-patch preparations, the kernel order of a module and the query for
// call support.
//
//===----------------------------------------------------------------------===//

#include "VGPUTargetObjGen.h"
#include "VGPUMeaningChecks.h"

#include "VGPUFrameLowering.h"
#include "VGPUPassConfig.h"
#include "VGPUShaderKind.h"
#include "VGPUWalkAhead.h"

#include "llvm/VGPU/PhaseTimers.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUAttributes.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"
#include "llvm/VGPU/VGPUMachineFunctionLookup.h"

#include "llvm/Analysis/CallGraph.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineModuleInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <mutex>

using namespace llvm;
using namespace vcc;

// Turns a module's or a single function's machine code into the words and sections of a GPU
// object. The module path checks and records each defined function's instructions, adds padding,
// settles stack sizes, gives blocks instruction indices as labels, then builds the object's
// records, encodes the functions and finishes the sections. The function path is the same walk,
// layout and encoding without padding, yield or stack steps. Both rest on members that one step
// fills and a later one reads, so the steps cannot be reordered: a step that edits a function
// drops its stored walk, and edits that change the instruction count must come before its labels.
// The two passes at the end are thin wrappers, and their stream forms write the finished bytes
// out.
static cl::opt<bool> EnableMk3YieldHlmHack(
    "enable-mk3-yield-hlm-hack",
    cl::desc("Enable hacks for HLM to run code with mk3 yield"),
    cl::init(false), cl::Hidden);

bool llvm::getEnableMk3YieldHlmHack() { return EnableMk3YieldHlmHack; }

static cl::opt<bool> PrintEncoderCounts(
    "vgpu-encoder-counts",
    cl::desc("Write the number of code words each object received to the "
             "diagnostics"),
    cl::init(false), cl::Hidden);

// "encoder: <written> instructions emitted" for the object just encoded.
static void reportEncoderCounts(VGPUTargetMachine &TM, uint32_t Written) {
  // With a sink the text is handed over at once; without one it replaces LastMessage, so a second
  // object's count overwrites the first.
  if (!PrintEncoderCounts)
    return;
  std::string Text =
      "encoder: " + std::to_string(Written) + " instructions emitted\n";
  VGPUObjGenState &S = TM.getObjGenState();
  if (S.MessageSink)
    S.MessageSink(Text);
  else
    S.LastMessage = Text;
}

// The do/while makes the macro a single statement, so it can stand unbraced under an if, as in
// walkFunction. No build switch surrounds it here, so the condition is evaluated in every build.
#define OBJGEN_ASSERT(Cond)                                                    \
  do {                                                                         \
    if (!(Cond))                                                               \
      ::LLVMAssert("", "VGPUTargetObjGen.cpp", __LINE__);                      \
  } while (false)

// These names are matched against function names throughout the file, and a function bearing one
// of them is laid out, padded or encoded by special rules.
static const char YieldSaveName[] = "__vorx_internal_yield_save";
static const char YieldRestoreName[] = "__vorx_internal_yield_restore";
static const char PreallocName[] = "__vorx_preallocRegisterFunc";

// ---------------------------------------------------------------------------
// Shared state.

VGPUEncoderBase::VGPUEncoderBase(VGPUTargetMachine &T, StringRef N,
                                 VGPUEncodedObject *O, unsigned R0, unsigned R1,
                                 bool LineTable)
    : TM(T), ST(*T.getSubtargetImpl()), TII(T.getInstrInfo()), Name(N.str()),
      Out(O), Reserved{R0, R1}, EmitLineTable(LineTable) {
  uint32_t Chip = ST.getVGPUTriple().getChipID();
  unsigned Gen = ST.getTripleGeneration();
  IsMk1 = Gen == 3;
  // Generation 0xFF is excluded because it would otherwise pass every lower bound. Generation 5,
  // for instance, sets IsMk3 and the AtLeast flags up to Mk3 and leaves AtLeastMk4 false.
  AtLeastMk1 = Gen >= 3 && Gen != 0xFF;
  IsMk2 = Gen == 4;
  AtLeastMk2 = Gen >= 4 && Gen != 0xFF;
  IsMk3 = Gen == 5;
  AtLeastMk3 = Gen >= 5 && Gen != 0xFF;
  IsMk4 = Gen == 6;
  AtLeastMk4 = Gen >= 6 && Gen != 0xFF;
  IsMk5 = Gen == 7;
  AtLeastMk5 = Gen >= 7 && Gen != 0xFF;
  // The low byte of the chip ID is masked off on both sides, so any variant of this model matches,
  // while the test on the next line asks for one exact ID.
  IsMk1b = (Chip & ~0xFFu) ==
           (vgpu::makeChipID(vgpu::ChipModel::Mk1b, 0) & ~0xFFu);
  IsMk5bFirst = Chip == vgpu::makeChipID(vgpu::ChipModel::Mk5b, 0);
  ChipFeatures = ST.getChipFeatureFlags();
  // Bit 60 is bit 28 of the upper 32-bit half, since 60 = 32 + 28.
  HasFeature28 = (ChipFeatures >> 60) & 1;
  // A section's type equals its position in the array, so the SECT_ constants can serve as both.
  for (uint32_t I = 0; I != NumShaderSections; ++I)
    Sections[I].type = I;
}

VGPUEncoderBase::~VGPUEncoderBase() = default;

// Tries three sources in turn: the pass manager's MachineModuleInfo, the MachineModule attached to
// the IR module, and the registry kept by context. Callers must handle null unless they have
// already checked the function, as encodeModule does up front.
MachineFunction *VGPUEncoderBase::getMachineFunctionFor(const Function &F) const {
  if (MMI)
    if (MachineFunction *MF = MMI->getMachineFunction(F))
      return MF;
  if (MachineModule *MM = MachineModule::get(*F.getParent()))
    for (MachineFunction *MF : MM->functions())
      if (MF && &MF->getFunction() == &F)
        return MF;
  LLVMContext &Ctx = const_cast<LLVMContext &>(F.getContext());
  // Asked first so that the getter is not called for a function the registry does not know.
  if (vgpu::hasMachineFunction(Ctx, &F))
    return vgpu::getMachineFunction(Ctx, &F);
  return nullptr;
}

// Derives the object's type codes from the language and kind numbers. The first matching branch
// wins in both chains, so their order matters where conditions could overlap.
void VGPUEncoderBase::setShaderTypeCodes(const Module &M) {
  unsigned Lang = VGPU::getShaderLanguage(M), Kind = VGPU::getShaderKindOf(M);
  // 100 stays in place when no branch matches: language 4 with kind 12 gives 4, but language 4
  // with kind 3 keeps 100.
  ShaderType = 100;
  if (Lang == 7 && Kind == 7)
    ShaderType = 2;
  else if (Lang == 0)
    ShaderType = 0;
  else if (Lang == 1)
    ShaderType = 1;
  else if (Lang == 2)
    ShaderType = 3;
  else if (Lang == 8 || (Lang == 4 && Kind == 12))
    ShaderType = 4;
  else if (Lang == 9 || (Lang == 4 && Kind == 13))
    ShaderType = 5;
  else if (Lang == 7 && (Kind == 11 || Kind == 15))
    ShaderType = 2;
  else if (Lang == 7 && Kind == 14)
    ShaderType = 7;

  // Cleared on each call, because the function path calls this once per function and the branches
  // below only ever set the flags.
  ConstLimitFlag = ExtraConstFlag = false;
  if (Lang == 7 && Kind == 7) {
    ApplicationType = 2;
  } else if (Kind == 15) {
    // Kind 15 sets the limit flag alone, whereas the mid-set kinds set both flags.
    // resetKernelOnlyAttr tells the two cases apart by that difference.
    ApplicationType = 6;
    ConstLimitFlag = true;
  } else if (Kind == 1) {
    ApplicationType = 1;
  } else if (Kind == 0 || Kind == 2 || Kind == 3) {
    ApplicationType = 3;
  } else if (VGPU::isKindCodeInMidSet(Kind)) {
    ApplicationType = 4;
    ConstLimitFlag = ExtraConstFlag = true;
  } else if (Lang == 7 && Kind == 14) {
    ApplicationType = 2;
  } else {
    ApplicationType = 0;
  }
  IsMidSetKind = VGPU::isKindCodeInMidSet(Kind);
  HasStageMeta = Kind == 15 || IsMidSetKind;
}

const MachineBasicBlock *
VGPUEncoderBase::getStartBlock(const MachineFunction &MF) const {
  // A start block recorded under the function's name takes precedence over the first block in
  // layout order; an empty function without a record yields null.
  const auto &Starts = TM.getObjGenState().StartBlocks;
  auto It = Starts.find(MF.getFunction().getName().str());
  if (It != Starts.end() && It->second)
    return It->second;
  return MF.empty() ? nullptr : &MF.front();
}

// The start block carries the bare function name and other blocks add their number, so block 3 of
// "f" is "f_BB3". layoutFunctionLabels builds its map keys in the same way, and the two must stay
// in step for look-ups to succeed.
std::string VGPUEncoderBase::getBlockLabel(const MachineBasicBlock &MBB) const {
  const MachineFunction &MF = *MBB.getParent();
  std::string L = MF.getName().str();
  if (&MBB != getStartBlock(MF))
    L += "_BB" + std::to_string(MBB.getNumber());
  return L;
}

// ---------------------------------------------------------------------------
// Label layout.

// The statements of an inline assembly instruction: its text split at line
// ends and at the target's statement separator, empty statements left out.
static unsigned countInlineAsmStatements(const MachineInstr &MI,
                                         const MCAsmInfo *MAI) {
  StringRef Sep = MAI ? MAI->getSeparatorString() : ";";
  unsigned N = 0;
  // Operand 0 of an inline assembly instruction is its text. Anything else there counts as empty
  // text and gives zero statements.
  StringRef Text = MI.getNumOperands() && MI.getOperand(0).isSymbol()
                       ? MI.getOperand(0).getSymbolName()
                       : "";
  while (!Text.empty()) {
    // An empty separator must be left out of the search: it would be found at position 0 each time
    // and cut the text one character at a time.
    size_t Cut = std::min(Text.find('\n'), Sep.empty() ? StringRef::npos : Text.find(Sep));
    StringRef Stmt = Text.substr(0, Cut).trim();
    // With ";" as separator, "a; b\n\nc" is cut into "a", "b", an empty piece and "c", and counts
    // 3.
    if (!Stmt.empty())
      ++N;
    if (Cut == StringRef::npos)
      break;
    Text = Text.drop_front(Cut + 1);
  }
  return N;
}

// Enters the label of each block into L and moves Index past the function, so successive calls
// place functions one after another. It has to run after whatever changes the number of
// instructions, because the indices are final from here on.
void VGPUEncoderBase::layoutFunctionLabels(MachineFunction &MF,
                                           std::map<std::string, int64_t> &L,
                                           int64_t &Index, bool IsKernel) {
  // This function takes no index space, which is why encodeModule must not encode it either.
  if (MF.getName() == PreallocName)
    return;
  (void)IsKernel;
  const MachineBasicBlock *Start = getStartBlock(MF);
  bool Yields = TM.getFunctionAttr(&MF.getFunction(), 6) != 0;
  const MCAsmInfo *MAI = TM.getMCAsmInfo();
  int64_t FirstIndex = Index;
  // The stored walk is missing when a padding step has edited the function and erased it; the
  // blocks are then walked afresh.
  auto W = Walked.find(&MF);
  const WalkedFunction *Seen = W == Walked.end() ? nullptr : &W->second;
  // Marks are sorted by block and then by place, so a single iterator moves forward across the
  // whole block loop. Without a stored walk it is a blank iterator that is never read.
  auto Mark = Seen ? Seen->Marks.begin() : decltype(Seen->Marks.begin())();
  unsigned Block = 0;
  for (MachineBasicBlock &MBB : MF) {
    std::string Label = MF.getName().str();
    if (&MBB != Start)
      Label += "_BB" + std::to_string(MBB.getNumber());
    L[Label] = Index;
    // The instructions, the yields' places and the statements of inline
    // assembly, which follow the block's instructions: from the walk that
    // found them, else from one walk of the block.
    int64_t I = Index, AsmStatements = 0;
    auto note = [&](const MachineInstr &MI, int64_t At) {
      if (Yields && MI.getOpcode() == VGPU::YIELD) {
        // The first immediate operand names the yield, and 0 is used when there is none. If two
        // yields share a number, the later one's index stays in the map.
        int64_t Id = 0;
        for (const MachineOperand &MO : MI.explicit_operands())
          if (MO.isImm()) {
            Id = MO.getImm();
            break;
          }
        L["Yield_" + std::to_string(Id)] = At;
      }
      if (MI.isInlineAsm())
        AsmStatements += countInlineAsmStatements(MI, MAI);
    };
    if (Seen) {
      // Stored places count from the start of the block, so the block's index is added to make
      // them absolute.
      for (; Mark != Seen->Marks.end() && std::get<0>(*Mark) == Block; ++Mark)
        note(*std::get<2>(*Mark), Index + std::get<1>(*Mark));
      I += Seen->BlockSizes[Block];
    } else {
      for (MachineInstr &MI : MBB)
        note(MI, I++);
    }
    ++Block;
    // Statements of inline assembly take indices after the block's own instructions: a block of 5
    // instructions whose assembly has 2 statements moves Index by 7.
    Index = I + AsmStatements;
  }
  // The bare name ends up meaning the function's first word, even when a recorded start block lies
  // further on and the loop stored that block's index under the same key.
  L[MF.getName().str()] = FirstIndex;
  if (Yields) {
    // Index is now one past the function's last word, so the end address is Index - 1: a function
    // laid out from 0 to 39 leaves Index at 40 and records 39. The assertion demands an END as the
    // last instruction.
    OBJGEN_ASSERT(!MF.empty() && !MF.back().empty() &&
                  MF.back().back().getOpcode() == VGPU::END);
    L["YieldKernelEndAddr"] = Index - 1;
  }
}

// Gives 0 for a null function, a declaration, a function without machine code and, while
// SkipFramelessFrames is set, a frameless one. encodeModule must set that flag before any stack
// size is computed.
int64_t VGPUEncoderBase::ownStackSize(const Function *F) {
  if (F && !F->isDeclaration())
    if (MachineFunction *MF = getMachineFunctionFor(*F))
      if (!SkipFramelessFrames || !VGPUFrameLowering::isFrameless(*MF, false))
        return int64_t(MF->getFrameInfo().getStackSize());
  return 0;
}

// The walk's answer for a module whose one defined function may be called
// from outside and calls no defined function: every callee is a
// declaration (no frame), so its own frame is its size and the module's.
// False, with nothing settled, for a module of another shape.
bool VGPUEncoderBase::settleOnlyFunction(Module &M) {
  Function *Only = nullptr;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    if (Only)
      return false;
    Only = &F;
  }
  // A function with local linkage cannot be called by name from outside the module, so the
  // shortcut does not hold and the call graph has to decide.
  if (!Only || Only->hasLocalLinkage())
    return false;
  // An instruction of the function that uses the function itself may be a recursive call, which
  // this shortcut cannot size.
  for (const User *U : Only->users())
    if (const auto *I = dyn_cast<Instruction>(U))
      if (I->getFunction() == Only)
        return false;
  VGPUObjGenState &S = TM.getObjGenState();
  int64_t Own = ownStackSize(Only);
  // emplace keeps an entry that is already there, so the map must have been cleared for this
  // module first.
  S.CallStackSizes.emplace(Only->getName().str(), Own);
  S.ModuleStackSize = Own;
  return true;
}

// Computes a node's deepest stack need as its own frame plus the largest need among its callees,
// visiting unsettled callees first. A frame of 16 with callees that need 32 and 48 gives 64. The
// node without a function stands for outside callers, and its result becomes the module's size.
void VGPUEncoderBase::computeCallStackSize(CallGraphNode *Node) {
  VGPUObjGenState &S = TM.getObjGenState();
  Function *F = Node->getFunction();
  int64_t Own = ownStackSize(F);
  int64_t Largest = 0;
  for (auto &Edge : *Node) {
    CallGraphNode *Callee = Edge.second;
    Function *CF = Callee ? Callee->getFunction() : nullptr;
    // An edge to a node without a function has no known callee and adds nothing to the size.
    if (!CF)
      continue;
    // Sizes are remembered by function pointer, so a callee reached over many edges costs one
    // string look-up by name at most.
    auto Settled = SettledStackSizes.find(CF);
    int64_t Size;
    if (Settled != SettledStackSizes.end()) {
      Size = Settled->second;
    } else if (CF->isDeclaration()) {
      // A declaration has no frame and calls nothing of the module.
      Size = 0;
      SettledStackSizes[CF] = 0;
    } else {
      StringRef Name = CF->getName();
      auto It = S.CallStackSizes.find(Name);
      Size = It == S.CallStackSizes.end() ? -1 : It->second;
      if (Size < 0) {
        // The callee's walk records it.
        computeCallStackSize(Callee);
        auto Done = S.CallStackSizes.find(Name);
        Size = Done != S.CallStackSizes.end() ? Done->second
                                              : S.CallStackSizes[Name.str()];
      }
      SettledStackSizes[CF] = Size;
    }
    Largest = std::max(Largest, Size);
  }
  if (F) {
    StringRef Name = F->getName();
    // The lower bound answers whether the name is present and, if not, is the hint for the
    // insertion, which saves a second search.
    auto It = S.CallStackSizes.lower_bound(Name);
    bool Known = It != S.CallStackSizes.end() && It->first == Name;
    OBJGEN_ASSERT(!Known || It->second != 0);
    if (Known)
      It->second = Own + Largest;
    else
      S.CallStackSizes.emplace_hint(It, Name.str(), Own + Largest);
  } else {
    // The size must still be the negative "unset" value that encodeModule stores before the walk,
    // so the outside node may be settled once per module.
    OBJGEN_ASSERT(S.ModuleStackSize < 0);
    S.ModuleStackSize = Own + Largest;
  }
}

void VGPUEncoderBase::resetKernelOnlyAttr(Module &M) {
  // True for kind 15 alone, the one case in setShaderTypeCodes that sets the first flag without
  // the second; attribute 18 is then left as it is.
  if (ConstLimitFlag && !ExtraConstFlag)
    return;
  bool Reset = false;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    SmallPtrSet<const Function *, 8> Callees;
    TM.getRecordedFunctions(F, Callees);
    // One such function is enough to clear the attribute throughout: a module with two kernels and
    // one helper is reset because the helper is neither a kernel nor the pre-allocation function.
    if ((!vgpu::isKernel(F) && F.getName() != PreallocName) ||
        TM.getFunctionAttr(&F, 10) || !Callees.empty())
      Reset = true;
  }
  if (Reset)
    for (Function &F : M)
      TM.setFunctionAttr(&F, 18, 0);
}

// Turns yields into jumps to the save function, and the save function's END into a NOP. Each
// replacement is one instruction for one, so the labels laid out before this runs keep their
// indices. An edit that changed the count would shift everything after it.
void VGPUEncoderBase::applyYieldHack(MachineFunction &MF) {
  if (!EnableMk3YieldHlmHack || MF.getName() == PreallocName ||
      MF.getName() == YieldRestoreName)
    return;
  const GlobalValue *Save = MF.getFunction().getParent()->getNamedValue(YieldSaveName);
  bool InSave = MF.getName() == YieldSaveName;
  // The stored walk holds pointers to instructions that are about to be erased.
  Walked.erase(&MF);
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : make_early_inc_range(MBB)) {
      // Without a save function in the module there is no jump target, and the yields stay.
      if (MI.getOpcode() == VGPU::YIELD && Save) {
        BuildMI(MBB, MI, MI.getDebugLoc(), TII->get(VGPU::JUMP_IMM))
            .addGlobalAddress(Save)
            .addImm(1);
        MI.eraseFromParent();
      } else if (InSave && MI.getOpcode() == VGPU::END) {
        BuildMI(MBB, MI, MI.getDebugLoc(), TII->get(VGPU::NOP)).addImm(0).addImm(1);
        MI.eraseFromParent();
      }
    }
}

// An FSAMi that writes only x as f32 and whose result one of the next two
// instructions (NOPs skipped) waits for with (sy) and no (ss); a texture or
// synchronising memory instruction in between ends the search.
bool llvm::isR24TexRead(const MachineInstr &MI) {
  if (MI.getOpcode() != VGPU::FSAMi)
    return false;
  uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI);
  // The low four flag bits are the write mask, and 1 means x alone.
  if ((F & 15) != 1 || VGPUInstrInfo::getTexResultType(MI) != 1)
    return false;
  unsigned Seen = 0;
  MachineBasicBlock::const_iterator It = std::next(MI.getIterator());
  // NOPs do not use up the two places: after FSAMi, NOP, ADD, MUL the ADD is the first and the MUL
  // the second. The search also stops at the end of the block.
  for (MachineBasicBlock::const_iterator End = MI.getParent()->end();
       It != End && Seen < 2; ++It) {
    if (It->getOpcode() == VGPU::NOP)
      continue;
    ++Seen;
    uint64_t G = VGPUInstrInfo::getInstrFlagsImm(*It);
    unsigned Cat = VGPUInstrInfo::getInstrCategory(*It);
    // Bit 12 of the flags is (sy) and bit 13 is (ss). This test precedes the one for a waiting
    // instruction, so a texture instruction that itself carries (sy) ends the search with false.
    if (Cat == CatTexture || (Cat == CatMemory && G && ((G >> 12) & 1)))
      return false;
    if (G && ((G >> 12) & 1) && !((G >> 13) & 1))
      return true;
  }
  return false;
}

// Counts the texture reads a patch may concern and puts NOPs after those that need room. It must
// run before the function's labels are laid out, since the NOPs take indices. The counters add up
// over all functions handled by this encoder.
void VGPUEncoderBase::padTextureInstrs(MachineFunction &MF) {
  VGPUObjGenState &S = TM.getObjGenState();
  Walked.erase(&MF);
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &MI : make_early_inc_range(MBB)) {
      if (MI.getOpcode() == VGPU::ISHLRGBri || MI.getOpcode() == VGPU::ISHRRGBri) {
        ++GatherExtracts;
        continue;
      }
      if (VGPUInstrInfo::getInstrCategory(MI) != CatTexture)
        continue;
      uint64_t F = VGPUInstrInfo::getInstrFlagsImm(MI);
      uint64_t Attr = VGPU::getTexAttributes(MI);
      if (S.TexturePatchB && (Attr >> 14) & 1)
        ++GatherReads;
      unsigned Mask = F & 15;
      // A read that cannot be patched, or that writes no component, gets no room.
      if (!VGPU::isPatchableTexRead(VGPUInstrInfo::getHwSubOpcode(MI) & 31, Mask, Attr,
                                    VGPUInstrInfo::getTexResultType(MI)) ||
          !Mask)
        continue;
      // Such a read is counted on its own and gets no NOPs, so this test has to come before the
      // padding.
      if (S.TexturePatchR24 && isR24TexRead(MI)) {
        ++R24Reads;
        continue;
      }
      const MachineOperand *Res = VGPUInstrInfo::getTexResourceOperand1(MI);
      unsigned Nops;
      // An immediate resource operand gets 1 NOP; any other operand, or none at all, gets 5.
      if (Res && Res->isImm()) {
        ++StaticASTCReads;
        Nops = 1;
      } else {
        ++DynamicASTCReads;
        Nops = 5;
      }
      for (unsigned K = 0; K != Nops; ++K)
        BuildMI(MBB, std::next(MI.getIterator()), MI.getDebugLoc(), TII->get(VGPU::NOP))
            .addImm(0)
            .addImm(0);
    }
}

// Pads before END instructions as bits 3 and 16 of the debug options ask; bit 16 counts only for
// kind 12 or language 8. It runs before the labels are laid out, so the added words are included
// in the indices.
void VGPUEncoderBase::insertDebugNops(Module &M) {
  unsigned Lang = VGPU::getShaderLanguage(M), Kind = VGPU::getShaderKindOf(M);
  bool EndAlign = (DebugOptions >> 3) & 1;
  bool EndQuad = ((DebugOptions >> 16) & 1) && (Kind == 12 || Lang == 8);
  if (!EndAlign && !EndQuad)
    return;
  for (Function &F : M) {
    if (F.isDeclaration() || F.getName() == YieldSaveName || F.getName() == YieldRestoreName)
      continue;
    MachineFunction *MF = getMachineFunctionFor(F);
    if (!MF)
      continue;
    Walked.erase(MF);
    // Counts from the start of the function and runs on across blocks, so the padding depends on
    // the place within the function and not within the object.
    int64_t Index = 0;
    for (MachineBasicBlock &MBB : *MF)
      for (MachineInstr &MI : make_early_inc_range(MBB)) {
        if (MI.getOpcode() == VGPU::END) {
          auto nop = [&] {
            BuildMI(MBB, MI, MI.getDebugLoc(), TII->get(VGPU::NOP)).addImm(0).addImm(0);
            ++Index;
          };
          // An END at index 2 gets NOPs at 2 and 3 and lands on 4; one at index 3 gets a single
          // NOP and also lands on 4; one at index 1 stays.
          if (EndAlign)
            while (Index & 2)
              nop();
          // Has an effect only when the loop above did not run: an END at index 6 gets one NOP and
          // lands on 7.
          if (EndQuad && Index % 4 == 2)
            nop();
        }
        ++Index;
      }
  }
}

// ---------------------------------------------------------------------------
// The two forms.

// Machine IR from text may carry fewer operands than its opcode has; every
// operand query would read past them: each instruction is checked before
// anything else reads it.
// Instructions travel in a bundle only where they follow a terminator (the
// pads the nop inserter puts after a return): each is a word of its own.
// A block is walked from both ends at once.
void VGPUEncoderBase::walkFunction(MachineFunction &MF) {
  // Records the function's instructions in order, its block sizes, and the places of yields and
  // inline assembly. Later steps use this in place of another walk, so whoever edits the function
  // must erase the entry.
  WalkedFunction &W = Walked[&MF];
  // An entry left from an earlier walk is emptied first, as the lists below are appended to.
  W = WalkedFunction();
  W.BlockSizes.reserve(MF.size());
  unsigned Block = 0;
  // The marks the back end of a block's walk met, by place from the end.
  SmallVector<std::pair<int64_t, const MachineInstr *>, 4> Back;
  // The instructions the back end met, last first.
  std::vector<MachineInstr *> Tail;
  auto visit = [&](MachineInstr &MI) {
    if (MI.isBundledWithPred())
      MI.unbundleFromPred();
    // Generic opcodes are exempt; a target instruction may have more operands than its
    // description, but not fewer.
    if (VGPUInstrInfo::isTargetOpcode(MI.getOpcode()))
      OBJGEN_ASSERT(MI.getNumOperands() >= MI.getDesc().getNumOperands());
    W.TexSamples += VGPUInstrInfo::isTexSample(MI);
    W.BoolBranches += MI.getOpcode() == VGPU::BRAC;
    return MI.getOpcode() == VGPU::YIELD || MI.isInlineAsm();
  };
  for (MachineBasicBlock &MBB : MF) {
    Back.clear();
    Tail.clear();
    int64_t N = walkFromBothEnds(
        MBB,
        [&](MachineInstr &MI, int64_t At) {
          W.Instrs.push_back(&MI);
          if (visit(MI))
            W.Marks.emplace_back(Block, At, &MI);
        },
        [&](MachineInstr &MI, int64_t At) {
          Tail.push_back(&MI);
          if (visit(MI))
            Back.emplace_back(At, &MI);
        });
    // The back walk met its instructions last first, so they are appended in reverse to restore
    // the block's order.
    W.Instrs.insert(W.Instrs.end(), Tail.rbegin(), Tail.rend());
    for (auto &[K, MI] : reverse(Back))
      W.Marks.emplace_back(Block, N - 1 - K, MI);
    W.BlockSizes.push_back(N);
    ++Block;
  }
}

namespace {
uint32_t sectionWord(const std::vector<uint8_t> &D, size_t At) {
  // A word that would reach past the end of the section reads as 0, so short or empty sections
  // need no check by the callers. Bytes are little-endian: 01 02 00 00 gives 513.
  if (At + 4 > D.size())
    return 0;
  return uint32_t(D[At]) | uint32_t(D[At + 1]) << 8 | uint32_t(D[At + 2]) << 16 |
         uint32_t(D[At + 3]) << 24;
}
} // namespace

// Runs the enabled checks in two rounds, before the function is encoded and after the object is
// finished. The second round reads the finished sections and the stack bases saved by the first,
// so neither can stand in for the other.
void VGPUEncoderBase::runMeaningChecks(MachineFunction &MF, bool Written) {
  unsigned Checks = getVGPUMeaningChecks();
  if (!Checks)
    return;
  auto fail = [](const char *Name, const std::string &Why) {
    // An empty text means the check passed; anything else is fatal.
    if (!Why.empty())
      vgpu::raiseFatalError(std::string(Name) + " check: " + Why);
  };
  if (!Written) {
    // The encoder refuses an address nothing placed: these checks name the
    // instruction first.
    if (Checks & VGPUCheckAddresses)
      fail("addresses", checkResolvedAddresses(MF, TM));
    if (Checks & VGPUCheckFrame) {
      fail("frame", checkFrameIndexesGone(MF));
      // Kept for the second round, which repeats the access check with the real scratch size.
      StackBaseSetups[&MF] = findStackBaseSetups(MF);
      // The scratch size is known once written: only the bases here.
      fail("frame", checkFrameAccesses(MF, ~uint64_t(0), StackBaseSetups[&MF]));
    }
    return;
  }
  if (Checks & VGPUCheckOperands)
    fail("operands", checkOperandWidths(MF));
  if (Checks & VGPUCheckInputs)
    fail("inputs", checkHardwareInputs(MF));
  if (Checks & VGPUCheckFrame) {
    // The scratch the shader-info record reports, in whole words.
    const std::vector<uint8_t> &Info = SectionData[SECT_SHADER_INFO];
    // Rounded down to whole words: 18 bytes count as 16.
    uint64_t Bytes = uint64_t(sectionWord(Info, 8) / 4) * 4;
    fail("frame", checkFrameAccesses(MF, Bytes, StackBaseSetups[&MF]));
  }
  if (Checks & VGPUCheckConsts) {
    VGPUFilledConsts Filled;
    const std::vector<uint8_t> &C = SectionData[SECT_CONST_TAB];
    // The records are 40 bytes long: the value lies at 0, the slot at 16, and a non-zero word at
    // 24 marks a full-precision constant. A cut-off last record is ignored.
    for (size_t At = 0; At + 40 <= C.size(); At += 40) {
      bool Full = sectionWord(C, At + 24);
      uint32_t Slot = sectionWord(C, At + 16);
      (Full ? Filled.Full : Filled.Half).insert(Slot);
      (Full ? Filled.FullBits : Filled.HalfBits)[Slot] = sectionWord(C, At);
    }
    // Before Mk4 the driver fills four image-information constants, from
    // component 1792 + 4s, for each UAV slot s the stage record names.
    const std::vector<uint8_t> &Stage = SectionData[SECT_STAGE_INFO];
    if (!AtLeastMk4)
      for (uint32_t Slot = 0; Slot != 64; ++Slot)
        if ((sectionWord(Stage, 4 * (17 + Slot / 32)) >> (Slot % 32)) & 1)
          for (uint32_t K = 0; K != 4; ++K)
            Filled.Full.insert(1792 + 4 * Slot + K);
    // Where the records put each constant of the module.
    for (auto It = TM.globalRecordsBegin(); It != TM.globalRecordsEnd(); ++It)
      if (It->V && isa<GlobalVariable>(It->V))
        if (uint32_t Reg = globalRecordRegister(*It, false);
            VGPURegisterInfo::isFullSlot(Reg) ||
            VGPURegisterInfo::isHalfSlot(Reg))
          Filled.LiteralSlots[cast<GlobalValue>(It->V)] = Reg;
    // Constant-buffer descriptors, the default block's in the cache record.
    for (uint32_t T : {SECT_CONST_BUF_TAB, SECT_CB_CACHE}) {
      const std::vector<uint8_t> &B = SectionData[T];
      for (size_t At = 0; At + 48 <= B.size(); At += 48) {
        uint32_t First = sectionWord(B, At), N = sectionWord(B, At + 24);
        bool Half = sectionWord(B, At + 8) == 3;
        // The bound of 65536 keeps a huge count in a record from running the loop for billions of
        // steps.
        for (uint32_t K = 0; K != N && K != 65536; ++K)
          (Half ? Filled.Half : Filled.Full).insert(First + K);
      }
    }
    const std::vector<uint8_t> &R = SectionData[SECT_CONST_REG_MAP];
    for (size_t At = 0; At + 8 <= R.size();) {
      uint32_t First = sectionWord(R, At), N = sectionWord(R, At + 4);
      for (uint32_t K = 0; K != N && K != 65536; ++K)
        Filled.Full.insert(First + K);
      // Records vary in length, as N words follow the 8-byte head: a count of 3 makes a record of
      // 20 bytes. The product is taken in 64 bits so that a large count cannot wrap and move At to
      // a wrong place.
      At += 8 + 4 * uint64_t(N);
    }
    // Uniforms the symbol tables place in the constant file.
    for (uint32_t T : {SECT_INPUT_SYM_TAB, SECT_OUTPUT_SYM_TAB,
                       SECT_RESOURCE_SYM_TAB, SECT_EXTRA_SYM_TAB}) {
      const std::vector<uint8_t> &D = SectionData[T];
      for (size_t At = 0; At + 168 <= D.size(); At += 168) {
        uint32_t Kind = sectionWord(D, At + 88);
        if (Kind != 2 && Kind != 3)
          continue;
        // The stored register is in units of four components, so register 5 starts at component
        // 20.
        uint32_t First = sectionWord(D, At + 92) * 4;
        uint32_t Scalars = std::max(sectionWord(D, At + 128), 4u);
        uint32_t Count = std::max(sectionWord(D, At + 100), 1u);
        // An element is rounded up to whole groups of four: 6 scalars with a count of 2 cover 16
        // components. The minimums above make a zero size or count cover one group.
        uint64_t N = uint64_t((Scalars + 3) / 4 * 4) * Count;
        for (uint64_t K = 0; K != N && K != 65536; ++K)
          (Kind == 3 ? Filled.Half : Filled.Full).insert(First + uint32_t(K));
      }
    }
    fail("consts", checkConstantReads(MF, Filled));
  }
}

// Encodes the whole module. Layout and encoding visit functions in the same order, yield functions
// first and then the module's order, because labels are indices into the words written.
bool VGPUEncoderBase::encodeModule(Module &M) {
  VGPUObjGenState &S = TM.getObjGenState();
  vgpu::startPhaseTimer(38);
  setShaderTypeCodes(M);
  // The pre-allocation function is laid out as no words (its code is not
  // part of the object), so it is not encoded either.
  auto encodable = [&](Function &F) {
    return !F.isDeclaration() && F.getName() != YieldSaveName &&
           F.getName() != YieldRestoreName && F.getName() != PreallocName;
  };
  // Settled before anything is walked or changed, so the later steps may dereference the look-up
  // for any defined function. A missing one ends the run without an object.
  for (Function &F : M)
    if (!F.isDeclaration() && !getMachineFunctionFor(F)) {
      vgpu::stopPhaseTimer(38);
      return false;
    }
  Walked.clear();
  // Comes before the padding steps, which query operands that a malformed instruction may lack.
  for (Function &F : M)
    if (!F.isDeclaration())
      walkFunction(*getMachineFunctionFor(F));
  insertDebugNops(M);
  resetKernelOnlyAttr(M);

  uint32_t Highest = TM.getMaxRegUsed();
  for (Function &F : M)
    Highest = std::max(Highest, TM.getFunctionAttr(&F, 16));
  S.HighestRegWord = Highest;
  // The result is counted from register word 382 and never goes below 0: a highest word of 390
  // gives 8, and 382 or less gives 0.
  StackPointerComponent = Highest >= 382 ? Highest - 382 : 0;

  ConstRegIndexLimit = VGPUTargetMachine::getConstRegIndexLimit(M);
  Labels.clear();
  YieldSaveMF = YieldRestoreMF = nullptr;
  InstrIndex = 0;
  int64_t Index = 0;
  // The save and restore functions take the first indices of the object, and they are encoded
  // first further down to match.
  if (S.YieldSupport) {
    Function *Save = M.getFunction(YieldSaveName), *Restore = M.getFunction(YieldRestoreName);
    OBJGEN_ASSERT(Save && Restore);
    YieldSaveMF = getMachineFunctionFor(*Save);
    YieldRestoreMF = getMachineFunctionFor(*Restore);
    OBJGEN_ASSERT(YieldSaveMF && YieldRestoreMF);
    layoutFunctionLabels(*YieldSaveMF, Labels, Index, false);
    layoutFunctionLabels(*YieldRestoreMF, Labels, Index, false);
  }
  unsigned Lang = VGPU::getShaderLanguage(M), Kind = VGPU::getShaderKindOf(M);
  bool Kernel = Lang == 7 && (Kind == 7 || Kind == 14);
  // Every other shader reports its frames as well: a function without a
  // stack set-up counts none.
  S.CallStackSizes.clear();
  // Negative means not yet computed; computeCallStackSize asserts it.
  S.ModuleStackSize = -1;
  SkipFramelessFrames = !Kernel;
  SettledStackSizes.clear();
  // The pass manager's call graph is used when there is one. Otherwise a module with a single
  // plain function is settled directly, and a graph is built only for the rest.
  if (CG) {
    computeCallStackSize(CG->getExternalCallingNode());
  } else if (!settleOnlyFunction(M)) {
    CallGraph Own(M);
    computeCallStackSize(Own.getExternalCallingNode());
  }
  // An earlier status is kept, so the first failure is the one reported.
  if (S.ModuleStackSize > int64_t(VGPU::MaxPrivateBytesPerFiber) &&
      !S.StatusCode)
    S.StatusCode = VGPU::StatusPrivateMemoryLimit;
  uint64_t LargestKernelFrame = 0;
  for (Function &F : M) {
    if (!encodable(F))
      continue;
    MachineFunction &MF = *getMachineFunctionFor(F);
    // Has to precede the layout of the same function, which counts the added NOPs.
    if (S.TexturePatchA || S.TexturePatchB)
      padTextureInstrs(MF);
    bool Kernel = vgpu::isKernel(F);
    layoutFunctionLabels(MF, Labels, Index, Kernel);
    if (Kernel)
      LargestKernelFrame = std::max<uint64_t>(LargestKernelFrame,
                                              MF.getFrameInfo().getStackSize());
  }
  // The context must have room for the largest kernel frame, which is known only after the loop
  // over the functions.
  if (S.YieldSupport)
    S.YieldContextSize += LargestKernelFrame;
  // Runs after layout, which has recorded the yields' places by then; the replacements leave the
  // number of words unchanged.
  for (Function &F : M)
    if (!F.isDeclaration())
      if (MachineFunction *MF = getMachineFunctionFor(F))
        applyYieldHack(*MF);
  // From Mk3 on, a module that holds nothing but placeholder code counts as one word, whatever the
  // layout found.
  CodeWordCount = AtLeastMk3 && S.OnlyPlaceholderCode ? 1 : uint32_t(Index);

  buildObjectRecords(M);
  allocateObject();

  // The registers the symbol tables noted (inputs and outputs the code
  // itself may never name, as in a pass-through stage) count for every
  // function.
  int32_t BaseFull = MaxFullReg, BaseHalf = MaxHalfReg;
  if (S.YieldSupport) {
    for (MachineFunction *Y : {YieldSaveMF, YieldRestoreMF}) {
      encodeMachineFunction(*Y);
      recordFunctionFigures(Y->getFunction(), uint32_t(MaxFullReg + 1),
                            uint32_t(MaxHalfReg + 1), true);
    }
    BaseFull = MaxFullReg;
    BaseHalf = MaxHalfReg;
  }
  int32_t TopFull = BaseFull, TopHalf = BaseHalf;
  for (Function &F : M) {
    if (!encodable(F))
      continue;
    // Each function starts from the shared base, so its figures do not include registers of the
    // function encoded before it. With a base of 3, a first function reaching 10 and a second
    // reaching 5, the second is recorded as 6 registers and the module keeps 10.
    MaxFullReg = BaseFull;
    MaxHalfReg = BaseHalf;
    runMeaningChecks(*getMachineFunctionFor(F), false);
    encodeMachineFunction(*getMachineFunctionFor(F));
    recordFunctionFigures(F, uint32_t(MaxFullReg + 1), uint32_t(MaxHalfReg + 1),
                          false);
    TopFull = std::max(TopFull, MaxFullReg);
    TopHalf = std::max(TopHalf, MaxHalfReg);
  }
  // The module-wide maximum is put back before finishing, as the members hold the last function's
  // figures at this point.
  MaxFullReg = TopFull;
  MaxHalfReg = TopHalf;
  finishModuleObject();
  // The second round waits for the finished object because it reads the section bytes.
  for (Function &F : M)
    if (encodable(F))
      runMeaningChecks(*getMachineFunctionFor(F), true);
  reportEncoderCounts(TM, WordsWritten);
  Labels.clear();
  // The stored walks point into machine functions that may be gone before the next run.
  Walked.clear();
  vgpu::stopPhaseTimer(38);
  return false;
}

// Encodes one function into an object of its own. Labels start from 0 and cover this function
// alone, and the module-wide steps (padding, yield handling and call stack sizes) are left out.
bool VGPUEncoderBase::encodeFunction(Function &F) {
  VGPUObjGenState &S = TM.getObjGenState();
  vgpu::startPhaseTimer(38);
  setShaderTypeCodes(*F.getParent());
  MachineFunction *MF = getMachineFunctionFor(F);
  if (!MF) {
    vgpu::stopPhaseTimer(38);
    return false;
  }
  // Must precede the layout, which takes its block sizes and marks from the walk.
  Walked.clear();
  walkFunction(*MF);
  Labels.clear();
  InstrIndex = 0;
  int64_t Index = 0;
  layoutFunctionLabels(*MF, Labels, Index, false);
  CodeWordCount = AtLeastMk3 && S.OnlyPlaceholderCode ? 1 : uint32_t(Index);
  buildObjectRecords(*F.getParent());
  allocateObject();
  runMeaningChecks(*MF, false);
  encodeMachineFunction(*MF);
  finishFunctionObject();
  runMeaningChecks(*MF, true);
  reportEncoderCounts(TM, WordsWritten);
  Labels.clear();
  Walked.clear();
  vgpu::stopPhaseTimer(38);
  return false;
}

// ---------------------------------------------------------------------------
// Passes.

char VGPUModuleEncoderPass::ID = 0;
char VGPUFunctionEncoderPass::ID = 0;

VGPUModuleEncoderPass::VGPUModuleEncoderPass(VGPUTargetMachine &TM, StringRef Name,
                                             VGPUEncodedObject *Out, unsigned R0,
                                             unsigned R1, bool LineTable)
    : ModulePass(ID), VGPUEncoderBase(TM, Name, Out, R0, R1, LineTable) {}
VGPUModuleEncoderPass::~VGPUModuleEncoderPass() = default;

void VGPUModuleEncoderPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesAll();
  AU.addRequired<CallGraphWrapperPass>();
}

bool VGPUModuleEncoderPass::runOnModule(Module &M) {
  // Without a resolver the pass was called directly, outside a pass manager, and analyses cannot
  // be asked for; encodeModule then works without a supplied call graph.
  if (getResolver()) {
    // A MachineModuleInfo that is already set is kept, while the call graph is fetched anew on
    // each run.
    if (!MMI)
      if (auto *W = getAnalysisIfAvailable<MachineModuleInfoWrapperPass>())
        MMI = &W->getMMI();
    CG = &getAnalysis<CallGraphWrapperPass>().getCallGraph();
  }
  return encodeModule(M);
}

VGPUFunctionEncoderPass::VGPUFunctionEncoderPass(VGPUTargetMachine &TM,
                                                 StringRef Name,
                                                 VGPUEncodedObject *Out,
                                                 unsigned R0, unsigned R1,
                                                 bool LineTable)
    : FunctionPass(ID), VGPUEncoderBase(TM, Name, Out, R0, R1, LineTable) {}
VGPUFunctionEncoderPass::~VGPUFunctionEncoderPass() = default;

void VGPUFunctionEncoderPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesAll();
}

bool VGPUFunctionEncoderPass::runOnFunction(Function &F) {
  // Without a pass manager or its wrapper pass MMI stays null, and getMachineFunctionFor falls
  // back to its other sources.
  if (!MMI && getResolver())
    if (auto *W = getAnalysisIfAvailable<MachineModuleInfoWrapperPass>())
      MMI = &W->getMMI();
  return encodeFunction(F);
}

namespace {
// Factory form: the object goes to the driver's stream once encoded.
template <typename PassT> class StreamEncoder : public PassT {
public:
  // The base receives the address of Own before Own is constructed. That works because the base
  // constructor only stores the pointer; reading or writing through it there would be undefined.
  StreamEncoder(VGPUTargetMachine &TM, raw_pwrite_stream *OS)
      : PassT(TM, "", &Own, 0, 0, false), OS(OS) {}
  // Covers a pass that is destroyed without being finalized. The stream must therefore outlive the
  // pass whenever bytes are still waiting.
  ~StreamEncoder() override { flush(); }
  // A pass manager keeps its passes past the run: the bytes go out with it.
  bool doFinalization(Module &M) override {
    bool Changed = PassT::doFinalization(M);
    flush();
    return Changed;
  }
  void flush() {
    // Clearing the bytes after the write lets doFinalization and the destructor both call this
    // without writing the object twice. With no stream the bytes stay in Own.
    if (OS && !Own.Bytes.empty()) {
      OS->write(reinterpret_cast<const char *>(Own.Bytes.data()), Own.Bytes.size());
      Own.Bytes.clear();
    }
  }

private:
  VGPUEncodedObject Own;
  raw_pwrite_stream *OS;
};
} // namespace

void llvm::registerVGPUEncoderPasses() {
  static std::once_flag Once;
  // Repeated calls register nothing again, so a factory put in later under the same name is not
  // overwritten by them.
  std::call_once(Once, [] {
    registerVGPUPassFactory("VGPUModuleEncoderPass", [](const VGPUPassArgs &A) -> Pass * {
      return new StreamEncoder<VGPUModuleEncoderPass>(*A.TM, A.EncoderOut);
    });
    registerVGPUPassFactory("VGPUFunctionEncoderPass", [](const VGPUPassArgs &A) -> Pass * {
      return new StreamEncoder<VGPUFunctionEncoderPass>(*A.TM, A.EncoderOut);
    });
  });
}

// The factories exist from library load on, so that a test's own factories
// registered later win.
static const bool EncoderFactoriesRegistered = (registerVGPUEncoderPasses(), true);

// ---------------------------------------------------------------------------
// Module operations.

void llvm::sortKernelsByIndex(Module &M) {
  NamedMDNode *Kernels = M.getNamedMetadata("opencl.kernels");
  // Kernels are gathered first and moved afterwards, since moving them during the loop would
  // disturb the list being walked. A multimap keeps kernels with equal indices in module order.
  std::multimap<int32_t, Function *> Order;
  unsigned Entries = 0;
  for (Function &F : M) {
    if (F.isDeclaration() || F.getName() == YieldSaveName ||
        F.getName() == YieldRestoreName || !vgpu::isKernel(F))
      continue;
    // Without the metadata the running number is the key, so the kernels keep their relative
    // order.
    if (!Kernels) {
      Order.emplace(int32_t(Entries++), &F);
      continue;
    }
    for (const MDNode *N : Kernels->operands()) {
      if (N->getNumOperands() == 0)
        continue;
      auto *V = dyn_cast_or_null<ValueAsMetadata>(N->getOperand(0).get());
      // Operand 0 of a node names its kernel, and the operands after it are key and value pairs.
      if (!V || V->getValue() != &F)
        continue;
      for (unsigned I = 1; I < N->getNumOperands(); ++I) {
        auto *P = dyn_cast_or_null<MDNode>(N->getOperand(I).get());
        if (!P || P->getNumOperands() < 2)
          continue;
        auto *Key = dyn_cast_or_null<MDString>(P->getOperand(0).get());
        auto *C = mdconst::dyn_extract_or_null<ConstantInt>(P->getOperand(1));
        if (!Key || Key->getString() != "kernel_index" || !C)
          continue;
        OBJGEN_ASSERT(C->getValue().getActiveBits() <= 64);
        // The index is cut to 32 bits and compared as signed, so negative values sort first.
        Order.emplace(int32_t(C->getSExtValue()), &F);
        ++Entries;
      }
      // The first node that names the function decides, even if it holds no index.
      break;
    }
  }
  // Kernels with a key go to the end of the module in ascending order: a (index 2), b (index 0)
  // and a helper h become h, b, a. A kernel without an index is not in the map and keeps its place
  // among the other functions.
  for (auto &E : Order) {
    E.second->removeFromParent();
    M.getFunctionList().push_back(E.second);
  }
}

// True as soon as a defined function is an enqueued block invoker, calls a function with a body in
// this module, or calls one of the listed intrinsics.
bool VGPU::moduleNeedsCallSupport(const Module &M) {
  static const char *const Intrinsics[] = {
      "llvm.vgpu.calculateprtuavoffset", "llvm.vgpu.get.kek.device.queue.reg",
      "llvm.vgpu.get.kek.event.queue.reg", "llvm.vgpu.get.kek.profiling.buffer.reg",
      "llvm.vgpu.get.kek.work.group.size"};
  for (const Function &F : M) {
    if (F.isDeclaration())
      continue;
    if (F.hasFnAttribute(vgpu::getGPUAttrName(vgpu::GPUAttr::EnqueuedBlockInvoker)))
      return true;
    for (const BasicBlock &BB : F)
      for (const Instruction &I : BB) {
        const auto *Call = dyn_cast<CallBase>(&I);
        const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
        // An indirect call has no known callee and does not count by itself.
        if (!Callee)
          continue;
        if (!Callee->isDeclaration() && !Callee->isIntrinsic())
          return true;
        // Reached for declarations and intrinsics, which count only when the whole name matches.
        for (const char *Name : Intrinsics)
          if (Callee->getName() == Name)
            return true;
      }
  }
  return false;
}
