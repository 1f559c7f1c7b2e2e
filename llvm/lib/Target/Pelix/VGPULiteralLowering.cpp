//===- VGPULiteralLowering.cpp - The literal lowering pass and literals ---===//
//
// The driver of the literal lowering pass (its accounting of the constant
// file and the count it stores) and the placement of literals: every
// constant operand that no immediate field holds becomes a read of a
// constant register that a literal global stands for.
//
//===----------------------------------------------------------------------===//

#include "VGPULiteralLowering.h"

#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUBreakComplexExprUtils.h"
#include "VGPUShaderKind.h"
#include "VGPUSubtarget.h"
#include "VGPUTargetMachine.h"
#include "VGPUTargetTransformInfo.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/GpuFloat.h"
#include "llvm/VGPU/VGPUBlockScan.h"
#include "llvm/VGPU/VGPUContextState.h"

#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/ScalarEvolution.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Target/TargetOptions.h"

#include <mutex>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

// With -no-ll, lowerModule returns before it builds a target machine or touches the module, so no
// literal is placed and no used count is stored.
static cl::opt<bool> NoLiteralLowering("no-ll",
                                       cl::desc("Disable literal lowering"),
                                       cl::init(false), cl::Hidden);

static const char PassName[] = "Lowering literals in Pelix BC instructions";

char VGPULiteralLoweringPass::ID = 0;

// The registry builds the pass this way. TM stays null, so tm() has to make a target machine from
// the module's triple on first use.
VGPULiteralLoweringPass::VGPULiteralLoweringPass()
    : VGPULiteralLoweringPass(nullptr, nullptr, 0, true) {}

VGPULiteralLoweringPass::VGPULiteralLoweringPass(VGPUTargetMachine *T,
                                                 VGPULiteralDevice *Dev,
                                                 uint32_t Value, bool C)
    : ModulePass(ID), TM(T), Device(Dev), Creator(C) {
  // The value goes into the target machine's constant-file state, not into the pass. A Value of 0
  // counts as "not given" and leaves the field as it was.
  if (TM && Value)
    TM->getConstFileState().LiteralArgument = Value;
}

VGPULiteralLoweringPass::~VGPULiteralLoweringPass() = default;

StringRef VGPULiteralLoweringPass::getPassName() const { return PassName; }

void VGPULiteralLoweringPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.setPreservesCFG();
  AU.addRequired<LoopInfoWrapperPass>();
  AU.addRequired<ScalarEvolutionWrapperPass>();
}

bool VGPULiteralLoweringPass::runOnModule(Module &Mod) {
  lowerModule(Mod);
  return false;
}

// Returns the machine handed to the constructor, or makes one once and keeps it in OwnTM, with TM
// pointing at it from then on. M must be set before the first call because the triple comes from
// it; lowerModule and beginModule both set M first.
VGPUTargetMachine &VGPULiteralLoweringPass::tm() {
  if (TM)
    return *TM;
  // The registry's pass: a target machine for the module's triple.
  std::string Err;
  const Target *T = lookupVGPUTarget(M->getTargetTriple(), Err);
  VGPU_ASSERT(T, "VGPULiteralLowering: no GPU target for the module");
  OwnTM.reset(static_cast<VGPUTargetMachine *>(T->createTargetMachine(
      M->getTargetTriple(), "", "", TargetOptions(), std::nullopt)));
  VGPU_ASSERT(OwnTM, "VGPULiteralLowering: no target machine for the module");
  TM = OwnTM.get();
  return *TM;
}

namespace {

bool namedPresent(const Module &M, StringRef Name) {
  return M.getNamedMetadata(Name) != nullptr;
}

// A flag that is absent, is not an integer constant or holds zero reads as false.
bool moduleFlagSet(const Module &M, StringRef Name) {
  if (Metadata *MD = M.getModuleFlag(Name))
    if (auto *C = mdconst::dyn_extract<ConstantInt>(MD))
      return !C->isZero();
  return false;
}

// Rounds V up to a multiple of Unit: 17 with a unit of 16 gives (17 + 15) / 16 * 16 = 32, and 16
// stays 16. A unit of 0 leaves V alone instead of dividing by zero.
int32_t roundUp(int32_t V, int32_t Unit) {
  return Unit ? (V + Unit - 1) / Unit * Unit : V;
}

unsigned calleeID(const Instruction &I) {
  return vgpu::getCalleeIntrinsicID(&I);
}

// These calls are special twice: isLoweredOperand accepts them only when Gen6 is set and MidSet is
// not, and lowerOperand gives each of their constants a global of its own.
bool isCreateMap(unsigned ID) {
  switch (ID) {
  case VI::vgpu_fcreate_map16: case VI::vgpu_fcreate_map2:
  case VI::vgpu_fcreate_map3: case VI::vgpu_fcreate_map4:
  case VI::vgpu_fcreate_map5: case VI::vgpu_fcreate_map8:
  case VI::vgpu_icreate_map16: case VI::vgpu_icreate_map2:
  case VI::vgpu_icreate_map3: case VI::vgpu_icreate_map4:
  case VI::vgpu_icreate_map8:
    return true;
  default:
    return false;
  }
}

// Calls whose every operand may come from the constant file.
bool isArithmeticCall(unsigned ID) {
  switch (ID) {
  case VI::vgpu_iadd_sat: case VI::vgpu_iadd_shr: case VI::vgpu_imad:
  case VI::vgpu_imax: case VI::vgpu_imin: case VI::vgpu_isub_sat:
  case VI::vgpu_isub_shr: case VI::vgpu_mad: case VI::vgpu_max:
  case VI::vgpu_min: case VI::vgpu_mmadsh: case VI::vgpu_mul16:
  case VI::vgpu_roundaz: case VI::vgpu_roundne: case VI::vgpu_selge:
  case VI::vgpu_smad24: case VI::vgpu_smul24: case VI::vgpu_uadd_sat:
  case VI::vgpu_uadd_shr: case VI::vgpu_umad: case VI::vgpu_umad24:
  case VI::vgpu_umadsh: case VI::vgpu_umax: case VI::vgpu_umin:
  case VI::vgpu_umul16: case VI::vgpu_umul24: case VI::vgpu_umull16:
  case VI::vgpu_usub_sat: case VI::vgpu_usub_shr:
    return true;
  default:
    return false;
  }
}

// Names the range of integers an instruction can hold in place: Signed10 is -512 to 511,
// Unsigned10 is 0 to 1023, and Logic10 takes a value when it or its complement is in 0 to 1023.
// Under Never even 0 goes to the constant file.
enum class ImmRule { Never, Signed10, Unsigned10, Logic10, Unsigned32, Signed32 };

ImmRule integerRule(const Instruction &I) {
  switch (I.getOpcode()) {
  case Instruction::Add: case Instruction::Sub: case Instruction::Mul:
  case Instruction::SDiv: case Instruction::SRem:
    return ImmRule::Signed10;
  case Instruction::UDiv: case Instruction::URem: case Instruction::Shl:
  case Instruction::LShr: case Instruction::AShr: case Instruction::Alloca:
  case Instruction::Load: case Instruction::Store:
  case Instruction::GetElementPtr: case Instruction::PHI:
  case Instruction::InsertElement: case Instruction::ShuffleVector:
  case Instruction::ExtractValue: case Instruction::InsertValue:
    return ImmRule::Unsigned10;
  case Instruction::And: case Instruction::Or: case Instruction::Xor:
    return ImmRule::Logic10;
  case Instruction::Trunc: case Instruction::ZExt: case Instruction::UIToFP:
  case Instruction::PtrToInt: case Instruction::IntToPtr:
  case Instruction::BitCast:
    return ImmRule::Unsigned32;
  case Instruction::SExt: case Instruction::SIToFP:
    return ImmRule::Signed32;
  case Instruction::ICmp:
    // Equality compares are not "unsigned" to LLVM, so they take the signed range: an i32 compared
    // for equality with -1 keeps its constant, while 600 becomes a literal.
    return cast<ICmpInst>(I).isUnsigned() ? ImmRule::Unsigned10
                                          : ImmRule::Signed10;
  case Instruction::Call:
    switch (calleeID(I)) {
    case VI::vgpu_imax: case VI::vgpu_imin: case VI::vgpu_isub_sat:
    case VI::vgpu_isub_shr: case VI::vgpu_mul16: case VI::vgpu_smul24:
    case VI::vgpu_iadd_sat: case VI::vgpu_iadd_shr:
      return ImmRule::Signed10;
    case VI::vgpu_uadd_sat: case VI::vgpu_uadd_shr: case VI::vgpu_umax:
    case VI::vgpu_umin: case VI::vgpu_umul16: case VI::vgpu_umul24:
    case VI::vgpu_umull16: case VI::vgpu_usub_sat: case VI::vgpu_usub_shr:
      return ImmRule::Unsigned10;
    // Several calls that isArithmeticCall accepts, vgpu_imad and vgpu_umad among them, have no
    // case above. Their integer constants are lowered whatever the value, even a 1.
    default:
      return ImmRule::Never;
    }
  default:
    return ImmRule::Never;
  }
}

bool integerFits(const APInt &V, ImmRule R) {
  switch (R) {
  case ImmRule::Never:
    return false;
  case ImmRule::Signed10:
    return V.isSignedIntN(10);
  case ImmRule::Unsigned10:
    return V.isIntN(10);
  case ImmRule::Logic10:
    // An And with 0xfffffc00 does not fit 10 bits as it stands, but its complement is 0x3ff, which
    // does, so the mask stays in the instruction.
    return V.isIntN(10) || (~V).isIntN(10);
  case ImmRule::Unsigned32:
    return V.isIntN(32);
  case ImmRule::Signed32:
    return V.isSignedIntN(32);
  }
  return false;
}

// Outside these opcodes and calls a floating constant does not count as an immediate, whatever its
// value: 1.0 in a select is lowered, while 1.0 in an FAdd is first put to isFPImmLegal.
bool floatRuleApplies(const Instruction &I) {
  switch (I.getOpcode()) {
  case Instruction::FAdd: case Instruction::FSub: case Instruction::FMul:
  case Instruction::FDiv: case Instruction::FRem: case Instruction::FCmp:
  case Instruction::PHI:
    return true;
  case Instruction::Call: {
    unsigned ID = calleeID(I);
    return ID == VI::vgpu_max || ID == VI::vgpu_min;
  }
  default:
    return false;
  }
}

// The immediate test of one scalar constant.
bool scalarIsImmediate(const Instruction &I, const Constant *C,
                       const TargetLowering &TL) {
  if (auto *CI = dyn_cast<ConstantInt>(C))
    return integerFits(CI->getValue(), integerRule(I));
  if (auto *CF = dyn_cast<ConstantFP>(C)) {
    if (!floatRuleApplies(I))
      return false;
    EVT VT = EVT::getEVT(CF->getType());
    return TL.isFPImmLegal(CF->getValueAPF(), VT);
  }
  // Anything else in a vector passes; as a scalar it is no candidate.
  return true;
}

// A vector is an immediate only if all its integer and floating elements are. One misfit sends the
// whole vector to the constant file: in an Add, <1, 4000> is lowered because 4000 is above 511.
// Undefined elements do not count against it.
bool isImmediate(const Instruction &I, const Constant *C,
                 const TargetLowering &TL) {
  if (auto *VT = dyn_cast<FixedVectorType>(C->getType())) {
    for (unsigned K = 0; K != VT->getNumElements(); ++K) {
      const Constant *E = C->getAggregateElement(K);
      if (E && (isa<ConstantInt>(E) || isa<ConstantFP>(E)) &&
          !scalarIsImmediate(I, E, TL))
        return false;
    }
    return true;
  }
  return scalarIsImmediate(I, C, TL);
}

// Only plain numbers and vectors spelled out element by element qualify. Null pointers, constant
// expressions, undef and a zeroinitializer vector are turned away here and stay in the
// instruction.
bool isCandidateConstant(const Value *V) {
  if (isa<ConstantInt>(V) || isa<ConstantFP>(V))
    return true;
  return V->getType()->isVectorTy() &&
         (isa<ConstantDataVector>(V) || isa<ConstantVector>(V));
}

Type *scalarOf(Type *T) { return T->getScalarType(); }

// A three-element vector is charged as four in the room check and in the running totals, in line
// with the 16-byte alignment literalGlobal gives it. Symbol records and register reads still use
// the true count of 3.
unsigned componentsOf(Type *T) {
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    return VT->getNumElements() == 3 ? 4 : VT->getNumElements();
  return 1;
}

} // namespace

// Works out once per module what the later steps ask again and again: the shader kind, the chip
// generation and the rounding units. It must run before any placement, since Chunk, Vec4Unit and
// KernelAlign come from here.
void VGPULiteralLoweringPass::beginModule(Module &Mod) {
  M = &Mod;
  // The cached attribute list belongs to one LLVMContext, and the next module may live in another,
  // so readAttributes has to build it again.
  ReadAttrsContext = nullptr;
  VGPUTargetMachine &T = tm();
  Kernel7 = VGPU::isLang7Kind7(Mod);
  Kernel14 = VGPU::isLang7Kind14(Mod);
  MidSet = VGPU::isShaderKindInMidSet(Mod);
  Kind15 = VGPU::isKind15(Mod);
  Shader = MidSet || Kind15;
  Lang7Kind11Or15 = VGPU::isLang7Kind11Or15(Mod);
  uint32_t Chip = T.getSubtargetImpl()->getVGPUTriple().getChipID();
  // The generation is the top byte of the chip ID, and the flags are cumulative: an ID of
  // 0x06000000 gives 6 and sets Gen4, Gen5 and Gen6 together.
  unsigned Gen = Chip >> 24;
  Gen4 = Gen >= 4;
  Gen5 = Gen >= 5;
  Gen6 = Gen >= 6;
  SharedConstants = Gen6 && namedPresent(Mod, "vgpu.enable.shared.constant");
  IsVNGC = moduleFlagSet(Mod, "is_vngc");
  I32 = Type::getInt32Ty(Mod.getContext());
  F32 = Type::getFloatTy(Mod.getContext());
  MinOffset19 = -1;
  Chunk = Gen4 ? 16 : 32;
  Vec4Unit = Chunk / 4;
  KernelAlign = Gen4 ? 4 : 2;
  NextHandleId = 1;
  const VGPUConstFileState &S = T.getConstFileState();
  UniformLoad = S.UniformLoad && Gen6;
}

// Drives the lowering. Space in the constant file is handed out in a fixed order, all through
// Used: the reserved part and preamble results, then promoted buffers and globals, then each
// function's literals. Each step starts where the one before it stopped, so moving a step changes
// the offsets of everything after it.
bool VGPULiteralLoweringPass::lowerModule(Module &Mod) {
  M = &Mod;
  Changed = false;
  RoomRanOut = false;
  CalleeIDs.clear();
  Lowering = true;
  // Switches the callee cache off on every way out, the early returns included. The cache is asked
  // by instruction address, so an entry kept past the walk could answer for a different
  // instruction at the same address.
  struct EndOfLowering {
    VGPULiteralLoweringPass &P;
    ~EndOfLowering() {
      P.Lowering = false;
      P.CalleeIDs.clear();
    }
  } End{*this};
  if (NoLiteralLowering)
    return false;
  unsigned Kind = VGPU::getShaderKind(Mod);
  if (Kind <= 6)
    return false;
  beginModule(Mod);
  VGPUTargetMachine &T = tm();
  VGPUConstFileState &S = T.getConstFileState();
  NamedMDNode *SCS = Mod.getNamedMetadata("vgpu.cb.scs");
  if (SCS)
    VGPU_ASSERT(namedPresent(Mod, "vgpu_binning"),
                "VGPULiteralLowering: \"vgpu.cb.scs\" without \"vgpu_binning\"");

  Used = 0;
  // -1 marks "no limit found". A module that takes neither branch below still has it at the
  // assertion that follows, whereas a limit of 0 is valid and means no literal fits.
  Limit = -1;
  if (Kernel7 || Kernel14) {
    Limit = promoteKernelArguments(Mod);
  } else if (Shader) {
    // The mere presence of "disable_dyn_cbcache" counts here, so the flag turns the second
    // condition off even when its value is 0. It has no say over the device setting or Kind15.
    if ((Device && Device->DynamicCBCaching) ||
        (IsVNGC && !Mod.getModuleFlag("disable_dyn_cbcache")) || Kind15)
      DynamicCaching = true;
    if (Device && Device->NoPromotion)
      S.CBPromotion = false;
    uint32_t L = VGPUTTI::getConstantStoreLimit(Mod, nullptr);
    // The store limit is converted to single components and the last four are held back: 1024
    // gives 4 * 1024 - 4 = 4092. A store limit of 0 would give -4, so it is kept at 0.
    Limit = L ? int32_t(4 * L) - 4 : 0;
    Used += int32_t(VGPUTTI::getConstantStoreReserved(Mod));
    Used = placePreambleResults(Mod);
  }
  VGPU_ASSERT(Limit != -1,
              "VGPULiteralLowering: no constant-store limit for the module");
  // Read only after the device's NoPromotion has had its chance to clear CBPromotion just above.
  PromotionDisabled = !S.CBPromotion;

  unsigned Count = 0;
  for (Function &F : Mod) {
    if (F.isDeclaration())
      continue;
    VGPU_ASSERT(F.getParent() == &Mod,
                "VGPULiteralLowering: a function outside the module");
    FunctionLiteralNodes.clear();
    if (Shader) {
      bool Matched = SCS && matchCBRanges(F);
      // The module-wide promotion runs at most once, at the first function with a body, so that it
      // gets its space before any literal does. If matchCBRanges takes that function, the
      // promotion is skipped for the whole module, because Count is no longer 0 at the next one.
      if (Count == 0 && !Matched) {
        Usage.clear();
        Selected.clear();
        promotePreambleConstants(Mod);
        collectCBLoads(Mod);
        selectCBRecords(Mod);
        emitCBRecords(Mod, S.Preamble);
        rewriteDynamicLoads(Mod);
        if (!SCS) {
          int32_t Room = Limit - Used, Place = Used;
          for (GlobalVariable &G : make_early_inc_range(Mod.globals())) {
            int32_t Size = allocateGlobalConstant(&G, Room, Place, false, false);
            // A size of -1 means the global took no space. The early-increment range above lets
            // the current global be erased during the call.
            if (Size != -1)
              Used += Size;
          }
        }
      }
    }
    if (!SCS) {
      for (BasicBlock &BB : F)
        for (Instruction &I : make_early_inc_range(BB)) {
          // These rewrites have to come before lowerFunctionLiterals. Afterwards many constant
          // operands are calls that read registers, and a pattern looking for a constant would no
          // longer match.
          bool Fused = false;
          switch (I.getOpcode()) {
          case Instruction::FAdd:
            Fused = VGPU::fuseMulAdd(&I);
            break;
          case Instruction::FSub:
            Fused = VGPU::fuseMulSub(&I);
            break;
          case Instruction::FMul:
            Fused = VGPU::simplifyMulByUnit(&I);
            break;
          default:
            break;
          }
          Changed |= Fused;
        }
      lowerFunctionLiterals(F);
    }
    if (!Kernel7 && !Kernel14) {
      // Running totals, added again after every function.
      Used += FloatLits + HalfLits / 2 + IntLits;
      redirectConstantArrays(F);
    } else if (!PreallocFunc) {
      // Done once for the module: a function of this name that already exists is used, and
      // otherwise one is created.
      PreallocFunc = Mod.getFunction("__vorx_preallocRegisterFunc");
      if (!PreallocFunc)
        PreallocFunc = createPreallocRegisterFunc(Mod);
    }
    ++Count;
  }

  if (Kernel14) {
    // Globals start after the kernel arguments and all literals, here with a half counted as a
    // full place. With arguments ending at 10, three float and two integer components, the start
    // is 15, which rounds up to 16 for an alignment of 4 or 2.
    int32_t Start = roundUp(int32_t(S.KernelArgEnd) + FloatLits + HalfLits +
                                IntLits,
                            int32_t(KernelAlign));
    int32_t Room = Limit - 4 - Start, Place = Start;
    for (GlobalVariable &G : Mod.globals()) {
      // Stays true only if the global has uses and each one is a load, a cast or address
      // computation that isPromotableUse accepts, or a component-load call. The answer is kept as
      // bit 0x20 of the global's flags, set before allocateGlobalConstant is called; that call is
      // made whatever the answer.
      bool All = !G.use_empty();
      for (const User *U : G.users()) {
        if (isa<LoadInst>(U) || isa<CastInst>(U) ||
            isa<GetElementPtrInst>(U) || isa<GEPOperator>(U)) {
          if (!isa<LoadInst>(U) && !isPromotableUse(U))
            All = false;
          continue;
        }
        unsigned ID = vgpu::getCalleeIntrinsicID(U);
        if (ID != VI::vgpu_iload_component && ID != VI::vgpu_fload_component)
          All = false;
      }
      uint8_t &Flags = GlobalFlags[&G];
      Flags = All ? (Flags | 0x20) : (Flags & ~0x20);
      allocateGlobalConstant(&G, Room, Place, true, true);
    }
  }
  if (Kind15 || (Kind >= 8 && Kind <= 13)) {
    storeUsedCount(Mod);
    Changed = true;
  }
  return Changed;
}

// Publishes Used, counted in groups of four, as the single operand of a named node. Besides the 4
// shown below, 5 gives 8 / 4 = 2 with no remainder, 6 gives 3, and 0 gives 1.
void VGPULiteralLoweringPass::storeUsedCount(Module &Mod) {
  NamedMDNode *N = Mod.getOrInsertNamedMetadata("vgpu.constant_store.used");
  // Without this, running the pass again would leave the old count in front of the new one.
  N->clearOperands();
  // Rounded twice, as the driver reads it: 4 gives 2.
  int32_t Count = (Used + 3) / 4 + ((Used + 3) % 4 != 0 ? 1 : 0);
  LLVMContext &Ctx = Mod.getContext();
  N->addOperand(MDNode::get(
      Ctx, {ConstantAsMetadata::get(ConstantInt::get(I32, Count))}));
}

// Lays the preamble's symbols one after another from Used and returns the first free place after
// them. With Used at 8 and sizes 4 and 3, the offsets are 8 and 12, and the end, 15, becomes 16 or
// 32 depending on Chunk. An empty or absent list returns Used without rounding.
int32_t VGPULiteralLoweringPass::placePreambleResults(Module &Mod) {
  int32_t Offset = Used;
  NamedMDNode *N = Mod.getNamedMetadata("vgpu.preamble.const");
  if (!N)
    return Offset;
  NamedMDNode *Syms = Mod.getNamedMetadata("vgpu.symbols.const");
  bool Added = false;
  for (unsigned I = 0; I != N->getNumOperands(); ++I) {
    MDNode *Old = N->getOperand(I);
    VGPU_ASSERT(Old, "VGPULiteralLowering: a missing \"vgpu.preamble.const\" node");
    vgpu::VGPUSymbolInfo R;
    vgpu::decodeSymbolInfo(Old, R);
    // The low 20 bits hold the offset and bit 52 marks the symbol as placed, the same bit
    // placeFixedSymbols tests later. The other bits are carried over.
    R.layout = (R.layout & ~uint64_t(0xfffff)) | (uint32_t(Offset) & 0xfffff) |
               (uint64_t(1) << 52);
    Offset += int32_t(R.field2);
    FloatLits += int32_t(R.field2);
    MDNode *New = vgpu::VGPUSymbolInfo::createMDNode(Mod.getContext(), R);
    N->setOperand(I, New);
    // The same node may also be listed among the constant symbols. It is found by identity and
    // replaced there too, or that list would go on describing the symbol without its offset.
    if (Syms)
      for (unsigned K = 0; K != Syms->getNumOperands(); ++K)
        if (Syms->getOperand(K) == Old)
          Syms->setOperand(K, New);
    Added = true;
  }
  if (Added)
    Offset = roundUp(Offset, int32_t(Chunk));
  return Offset;
}

// Moves Used past symbols that already have a place, so that new literals do not land on them: a
// symbol at 20 of size 4 lifts Used to at least 24. Only records of kind 1 with bit 52 set count,
// so the records placeLiteral makes, which have kind 0, do not.
void VGPULiteralLoweringPass::placeFixedSymbols(Module &Mod) {
  NamedMDNode *Syms = Mod.getNamedMetadata("vgpu.symbols.const");
  if (Syms) {
    uint32_t IndexLimit = VGPUTargetMachine::getConstRegIndexLimit(Mod);
    for (MDNode *Node : Syms->operands()) {
      vgpu::VGPUSymbolInfo R;
      vgpu::decodeSymbolInfo(Node, R);
      if (R.kind != 1 || !(R.layout >> 52 & 1))
        continue;
      int32_t O = int32_t(R.layout & 0xfffff), Sz = int32_t(R.field2);
      // The limit is in registers of four components, hence the division. A symbol at or beyond it
      // does not move Used.
      if (uint32_t(O) / 4 < IndexLimit)
        Used = std::max(Used, O + Sz);
    }
  }
  // Starting literals on a fresh chunk is given up when space is short: 21 becomes 32 under a
  // limit of 4092 but stays 21 under a limit of 37.
  if (Gen4 && Used + 16 < Limit)
    Used = roundUp(Used, int32_t(Chunk));
}

// Records a symbol and settles its offset in one of three ways. NoSlot gives 0 and leaves the
// placed bit clear, a fixed offset is taken as it is, and otherwise the next free place is taken
// from Used and remembered in Offsets. Fixed is there so that a caller can ask for offset 0, which
// alone would read as "none given".
MDNode *VGPULiteralLoweringPass::addConstSymbol(GlobalVariable *G, bool NoSlot,
                                                unsigned Kind,
                                                Type *ElementOverride,
                                                uint32_t FixedOffset,
                                                bool Fixed) {
  Module &Mod = *G->getParent();
  // With opaque pointers the override names the value type the record
  // describes; the global keeps its own.
  Type *VT = ElementOverride ? ElementOverride : G->getValueType();
  unsigned Count = 1;
  if (auto *Vec = dyn_cast<FixedVectorType>(VT))
    Count = Vec->getNumElements();
  bool Half = VT->getScalarSizeInBits() == 16;
  uint32_t Offset = 0;
  if (NoSlot) {
    Offset = 0;
  } else if (FixedOffset || Fixed) {
    Offset = FixedOffset;
  } else {
    if (!Half) {
      // Kind 17 is aligned at both ends, so nothing else shares its last unit. With a unit of 4,
      // Used at 5 and three components, the offset is 8 and Used moves from 11 to 12.
      if (Kind == 17)
        Used = roundUp(Used, int32_t(Vec4Unit));
      Offset = uint32_t(Used);
      Used += int32_t(Count);
      if (Kind == 17)
        Used = roundUp(Used, int32_t(Vec4Unit));
    } else {
      // Offsets of 16-bit symbols count in halves, so they are twice the place in Used, while Used
      // itself grows by whole components. With Used at 10, three halves get offset 20 and Used
      // becomes 12.
      Offset = (2 * uint32_t(Used)) & 0xffffe;
      Used += int32_t((Count + 1) / 2);
    }
    Offsets[G] = Offset;
  }
  vgpu::VGPUSymbolInfo R;
  R.value = G;
  R.kind = NoSlot ? 0 : Kind;
  R.field2 = Count;
  R.layout = (Offset & 0xfffff) | (NoSlot ? 0 : uint64_t(1) << 52);
  R.field4 = Half ? 3 : 4;
  MDNode *Node = vgpu::VGPUSymbolInfo::createMDNode(Mod.getContext(), R);
  constSymbolList(Mod)->addOperand(Node);
  return Node;
}

NamedMDNode *VGPULiteralLoweringPass::constSymbolList(Module &Mod) {
  // Nothing removes the list while a function's literals are lowered.
  if (TrackEntry && WalkSymbolList && WalkSymbolList->getParent() == &Mod)
    return WalkSymbolList;
  NamedMDNode *N = Mod.getOrInsertNamedMetadata("vgpu.symbols.const");
  if (TrackEntry)
    WalkSymbolList = N;
  return N;
}

const AttributeList &VGPULiteralLoweringPass::readAttributes(LLVMContext &C) {
  if (ReadAttrsContext != &C) {
    ReadAttrs = AttributeList().addFnAttribute(C, Attribute::NoUnwind);
    ReadAttrsContext = &C;
  }
  return ReadAttrs;
}

// Emits the call that reads Count components of G. With Before null the read goes to the start of
// the entry block, where it dominates every use in the function; with Before given it goes right
// there, as a computed Offset requires. A null Offset reads from the start of the literal.
CallInst *VGPULiteralLoweringPass::createConstRegRead(GlobalVariable *G,
                                                      Value *Offset,
                                                      unsigned Count,
                                                      Instruction *Before) {
  VGPU_ASSERT(G && G->getType()->isPointerTy(),
              "VGPULiteralLowering: a register read of a non-pointer");
  Module &Mod = *G->getParent();
  Type *VT = G->getValueType();
  Type *Elem = VT->getScalarType();
  // A Count of 1 gives a plain scalar even when the global is a vector, which is what an extract
  // with a variable index needs.
  Type *Result = Count > 1 ? FixedVectorType::get(Elem, Count) : Elem;
  unsigned ID = Elem->isIntegerTy() ? VI::vgpu_global_iget_reg
                                    : VI::vgpu_global_fget_reg;
  Function *Decl = VI::getDeclaration(
      Mod, ID, {Result, VI::OverloadType(G->getType(), VT)});
  IntegerType *Int = Type::getInt32Ty(Mod.getContext());
  if (!Before) {
    // After the reads (and their narrowing casts) at the entry's start.
    Function *F = Current;
    if (!F)
      for (Function &Fn : Mod)
        if (!Fn.isDeclaration()) {
          F = &Fn;
          break;
        }
    VGPU_ASSERT(F, "VGPULiteralLowering: a register read without a function");
    BasicBlock &Entry = F->getEntryBlock();
    // The place found last time holds while nothing went in before it.
    if (TrackEntry && EntryEnd && EntryEnd->getParent() == &Entry &&
        EntryEnd->getPrevNode() == EntryLast) {
      // Saves walking over all earlier reads for every new literal. The remembered place is
      // trusted only while EntryEnd still directly follows EntryLast; anything inserted between
      // them forces the scan below.
      Before = EntryEnd;
    } else {
      auto It = Entry.begin();
      // The scan stops inside the block at the latest at its terminator, which is neither a read
      // nor a cast, so the dereference after the loop is valid.
      while (It != Entry.end()) {
        unsigned Callee = vgpu::getCalleeIntrinsicID(&*It);
        bool Read = Callee == VI::vgpu_global_iget_reg ||
                    Callee == VI::vgpu_global_fget_reg;
        bool Narrow = isa<CastInst>(*It) &&
                      It->getName().ends_with("_trunc");
        if (!Read && !Narrow)
          break;
        ++It;
      }
      Before = &*It;
    }
    CallInst *CI = CallInst::Create(
        Decl, {G, Offset ? Offset : ConstantInt::get(Int, 0),
               ConstantInt::get(Int, Count)},
        "reg_" + G->getName(), Before);
    CI->setAttributes(readAttributes(Mod.getContext()));
    EntryEnd = Before;
    EntryLast = CI;
    return CI;
  }
  CallInst *CI = CallInst::Create(
      Decl, {G, Offset ? Offset : ConstantInt::get(Int, 0),
             ConstantInt::get(Int, Count)},
      "reg_" + G->getName(), Before);
  CI->setAttributes(readAttributes(Mod.getContext()));
  return CI;
}

unsigned VGPULiteralLoweringPass::calleeIntrinsicID(const Instruction &I) const {
  return Lowering ? CalleeIDs.get(&I) : vgpu::getCalleeIntrinsicID(&I);
}

// Decides whether an operand becomes a register read. The cheap tests come first: the kind of
// constant, then operands that must or may stay constant because of their role, then the types a
// shader allows. The immediate test comes last. 64-bit integers always stay, while doubles can go
// on.
bool VGPULiteralLoweringPass::isLoweredOperand(const Instruction &I,
                                               unsigned OpNo) const {
  const Value *V = I.getOperand(OpNo);
  if (!isCandidateConstant(V))
    return false;
  Type *T = V->getType();
  Type *S = scalarOf(T);
  if (S->isIntegerTy(64))
    return false;
  switch (I.getOpcode()) {
  case Instruction::Switch:
  case Instruction::GetElementPtr:
    // Only the switch condition and the base of an address computation may change. Case values
    // must be constants in LLVM IR, and so must indices into a struct.
    if (OpNo != 0)
      return false;
    break;
  case Instruction::Alloca:
  case Instruction::Store:
    return false;
  case Instruction::ExtractElement:
    if (OpNo == 1)
      return false;
    break;
  case Instruction::InsertElement:
    if (OpNo != 1)
      return false;
    break;
  case Instruction::ShuffleVector:
    if (OpNo == 2)
      return false;
    break;
  case Instruction::Call: {
    const auto &CB = cast<CallBase>(I);
    // Operands past the arguments, such as the callee itself, are not values to be lowered.
    if (OpNo >= CB.arg_size())
      return false;
    unsigned ID = calleeIntrinsicID(I);
    if (!ID)
      return false;
    if (isCreateMap(ID)) {
      if (!Gen6 || MidSet)
        return false;
    } else if (ID == VI::vgpu_iselx) {
      if (OpNo != 2)
        return false;
    } else if (!isArithmeticCall(ID)) {
      return false;
    }
    break;
  }
  default:
    break;
  }
  if (Shader) {
    // A shader reads 16-bit vectors from the constant file only to index them with a variable, the
    // case lowerExtract handles by widening the vector. Integers narrower than 16 bits, i1 and i8
    // for example, stay in place.
    if (T->isVectorTy() && S->getScalarSizeInBits() == 16) {
      auto *EE = dyn_cast<ExtractElementInst>(&I);
      if (!EE || OpNo != 0 || isa<Constant>(EE->getIndexOperand()))
        return false;
    } else if (S->isIntegerTy() && S->getIntegerBitWidth() < 16) {
      return false;
    }
  }
  // The immediate test is skipped here: the vector is indexed, so it has to be in the constant
  // file even if each element would fit an immediate field.
  if (isa<ExtractElementInst>(I))
    return true;
  const TargetLowering &TL = *const_cast<VGPULiteralLoweringPass *>(this)
                                  ->tm()
                                  .getTargetLowering();
  return !isImmediate(I, cast<Constant>(V), TL);
}

// Returns the global standing for C, shared by all uses of the same constant unless Fresh. A Fresh
// one is neither looked up nor remembered, so it is not shared later either. On lack of room it
// returns null with NoRoom set and creates nothing.
GlobalVariable *VGPULiteralLoweringPass::literalGlobal(Constant *C, bool Fresh,
                                                       bool &NoRoom) {
  if (!Fresh)
    if (GlobalVariable *G = LiteralGlobals.lookup(C))
      return G;
  Type *T = C->getType();
  Type *S = scalarOf(T);
  int32_t Count = int32_t(componentsOf(T));
  bool IsDouble = S->isDoubleTy();
  // Only a new literal is checked, and a double is not checked at all. With a limit of 4092 and a
  // sum of 4090 so far, a two-element vector just fits at 4092, but a three-element one, charged
  // as four, reaches 4094 and is refused.
  if (!IsDouble &&
      FloatLits + Count + IntLits + HalfLits / 2 + Used > Limit) {
    NoRoom = true;
    RoomRanOut = true;
    return nullptr;
  }
  const char *Prefix;
  int32_t *Class;
  if (S->isIntegerTy()) {
    Prefix = "intC";
    Class = &IntLits;
  } else if (S->isHalfTy()) {
    Prefix = "halfC";
    Class = &HalfLits;
  } else if (IsDouble) {
    Prefix = "doubleC";
    Class = &DoubleLits;
  } else {
    Prefix = "fullC";
    Class = &FloatLits;
  }
  // The number in the name is the count of components so far, not of globals: after a scalar and a
  // two-element vector of floats the next is fullC3. The class total is therefore raised only
  // after the name is formed.
  auto *G = new GlobalVariable(*M, T, true, GlobalValue::InternalLinkage, C,
                               Prefix + Twine(*Class), nullptr,
                               GlobalValue::NotThreadLocal, 2);
  uint64_t AlignBytes = 4;
  if (auto *VT = dyn_cast<FixedVectorType>(T))
    AlignBytes = PowerOf2Ceil(uint64_t(VT->getNumElements()) * 4);
  G->setAlignment(Align(AlignBytes));
  *Class += Count;
  if (!Fresh)
    LiteralGlobals[C] = G;
  Changed = true;
  return G;
}

GlobalVariable *VGPULiteralLoweringPass::placeLiteral(Constant *C, bool Fresh,
                                                      bool &NoRoom) {
  // Must be asked before literalGlobal, which enters a new constant in the same map and would make
  // every literal look like an old one.
  bool Existing = !Fresh && LiteralGlobals.count(C);
  GlobalVariable *G = literalGlobal(C, Fresh, NoRoom);
  if (!G)
    return nullptr;
  // Every use records the symbol; a new global is the function's too.
  bool NoSlot = Kernel7 || Kernel14;
  // A global seen for the first time has no entry and gives 0, which makes addConstSymbol take a
  // place from Used. On later uses the stored offset is passed back, so the literal keeps its
  // place and Used does not grow.
  uint32_t Offset = Offsets.lookup(G);
  MDNode *Node;
  if (TrackEntry && (NoSlot || Offset)) {
    // A global already placed gives the same (uniqued) record each time:
    // within one function's walk it is made once and added again.
    std::pair<uint32_t, MDNode *> &Known = WalkSymbols[G];
    if (Known.second && Known.first == Offset) {
      Node = Known.second;
      constSymbolList(*G->getParent())->addOperand(Node);
    } else {
      Node = addConstSymbol(G, NoSlot, 0, nullptr, Offset, false);
      Known = {Offset, Node};
    }
  } else {
    Node = addConstSymbol(G, NoSlot, 0, nullptr, Offset, false);
  }
  if (!Existing)
    FunctionLiteralNodes.push_back(Node);
  return G;
}

// Converts a 16-bit constant to its 32-bit form (zero-extended integers, the
// context's rounding for halves).
static Constant *widen(Constant *C) {
  Type *T = C->getType();
  LLVMContext &Ctx = T->getContext();
  // The upper bits do not matter, since the read is truncated again: an i16 of -1 is stored as
  // 65535 and comes back as -1.
  if (auto *CI = dyn_cast<ConstantInt>(C))
    return ConstantInt::get(Type::getInt32Ty(Ctx), CI->getValue().zext(32));
  if (auto *CF = dyn_cast<ConstantFP>(C)) {
    APFloat V = CF->getValueAPF();
    bool Lost = false;
    V.convert(APFloat::IEEEsingle(), vgpu::getTargetRoundingMode(Ctx), &Lost);
    return ConstantFP::get(Ctx, V);
  }
  if (auto *VT = dyn_cast<FixedVectorType>(T)) {
    SmallVector<Constant *, 16> Elts;
    for (unsigned K = 0; K != VT->getNumElements(); ++K) {
      Constant *E = C->getAggregateElement(K);
      VGPU_ASSERT(E && (isa<ConstantInt>(E) || isa<ConstantFP>(E) ||
                        isa<UndefValue>(E)),
                  "VGPULiteralLowering: an element that cannot be widened");
      // An undefined element becomes a 32-bit zero, because all elements of the new vector need
      // the same type.
      if (isa<UndefValue>(E))
        E = Constant::getNullValue(VT->getElementType()->isIntegerTy()
                                       ? Type::getInt32Ty(Ctx)
                                       : Type::getFloatTy(Ctx));
      else
        E = widen(E);
      Elts.push_back(E);
    }
    return ConstantVector::get(Elts);
  }
  VGPU_UNREACHABLE("VGPULiteralLowering: an element that cannot be widened");
}

// Replaces one constant operand by a read in the entry block and shares that read with phis taking
// the same constant. It returns false and leaves the instruction alone if the operand does not
// qualify or no room is left.
bool VGPULiteralLoweringPass::lowerOperand(Instruction &I, unsigned OpNo,
                                           bool &NoRoom) {
  if (!isLoweredOperand(I, OpNo))
    return false;
  auto *C = cast<Constant>(I.getOperand(OpNo));
  Constant *Placed = C;
  // Scalar 16-bit literals are stored in 32 bits in shaders and cast down after the read. The
  // widened constant is also the key for sharing, so an i16 5 and an i32 5 use the same global.
  bool Narrow = Shader && !C->getType()->isVectorTy() &&
                C->getType()->getScalarSizeInBits() == 16;
  if (Narrow)
    Placed = widen(C);
  bool Fresh =
      I.getOpcode() == Instruction::Call && isCreateMap(calleeIntrinsicID(I));
  GlobalVariable *G = placeLiteral(Placed, Fresh, NoRoom);
  if (!G)
    return false;
  unsigned Count = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(Placed->getType()))
    Count = VT->getNumElements();
  Value *Read = createConstRegRead(G, nullptr, Count);
  if (Narrow) {
    auto *Read0 = cast<Instruction>(Read);
    auto *Cast = CastInst::Create(C->getType()->isIntegerTy()
                                      ? Instruction::Trunc
                                      : Instruction::FPTrunc,
                                  Read, C->getType(), "_trunc",
                                  Read0->getNextNode());
    // The cast stays among the entry's reads only under its own name.
    if (EntryLast == Read0) {
      // LLVM makes repeated names unique, so a second cast in the function is called something
      // like _trunc1 and the scan in createConstRegRead would stop at it. Making the cast EntryEnd
      // puts the next read where that scan would put it, in front of the cast.
      if (Cast->getName().ends_with("_trunc"))
        EntryLast = Cast;
      else
        EntryEnd = Cast;
    }
    Read = Cast;
  }
  I.setOperand(OpNo, Read);
  // Phis that take the same constant read it from the same place.
  auto Redirect = [&](PHINode &P) {
    if (&P == &I)
      return;
    // A phi of two inputs whose first is an integer zero keeps its constants. Other phis take the
    // read without an immediate test of their own, so a small constant they could have held is
    // replaced as well.
    bool TwoInputZero = P.getNumIncomingValues() == 2 &&
                        P.getIncomingValue(0) == C && isa<ConstantInt>(C) &&
                        cast<ConstantInt>(C)->isZero();
    if (TwoInputZero)
      return;
    for (unsigned K = 0; K != P.getNumIncomingValues(); ++K)
      if (P.getIncomingValue(K) == C)
        P.setIncomingValue(K, Read);
  };
  if (TrackEntry) {
    // The index may name a phi whose input has already changed. That does no harm, since Redirect
    // compares each input with C again.
    auto It = PhisByConstant.find(C);
    if (It != PhisByConstant.end())
      for (PHINode *P : It->second)
        Redirect(*P);
  } else {
    for (BasicBlock &BB : *I.getFunction())
      for (PHINode &P : BB.phis())
        Redirect(P);
  }
  Changed = true;
  return true;
}

// Turns an extract from a constant vector into a register read with a computed offset. Placing the
// literal comes first, so a failure for lack of room returns before any instruction has been
// added.
bool VGPULiteralLoweringPass::lowerExtract(Instruction &I, bool &NoRoom) {
  auto &EE = cast<ExtractElementInst>(I);
  auto *C = cast<Constant>(EE.getVectorOperand());
  Constant *Placed = C;
  bool Narrow = Shader && scalarOf(C->getType())->getScalarSizeInBits() == 16;
  if (Narrow)
    Placed = widen(C);
  GlobalVariable *G = placeLiteral(Placed, false, NoRoom);
  if (!G)
    return false;
  Module &Mod = *I.getModule();
  Value *Index = EE.getIndexOperand();
  IRBuilder<> B(&I);
  if (Index->getType() != I32)
    Index = B.CreateZExtOrTrunc(Index, I32);
  Function *GetOffset = VI::getDeclaration(Mod, VI::vgpu_get_offset);
  Value *Offset = B.CreateCall(GetOffset, {Index, ConstantInt::get(I32, 0)},
                               EE.getIndexOperand()->getName());
  // The offset depends on the index, which may be computed just above, so this read cannot move to
  // the entry block like the others.
  Value *Read = createConstRegRead(G, Offset, 1, &I);
  if (Narrow)
    Read = CastInst::Create(I.getType()->isIntegerTy() ? Instruction::Trunc
                                                       : Instruction::FPTrunc,
                            Read, I.getType(), "_trunc", &I);
  I.replaceAllUsesWith(Read);
  // The extract has no uses left but stays in its block until lowerFunctionLiterals erases it
  // after the walk.
  ToErase.push_back(&I);
  Changed = true;
  return true;
}

// Walks one function and lowers its constants until room runs out. Fixed symbols are placed first,
// as they decide where new literals may start. What is left when the room is gone keeps its
// constants, and the function stays valid.
void VGPULiteralLoweringPass::lowerFunctionLiterals(Function &F) {
  Current = &F;
  placeFixedSymbols(*F.getParent());
  ToErase.clear();
  // The walk adds no PHI and changes an incoming constant only to a read.
  PhisByConstant.clear();
  for (BasicBlock &BB : F)
    for (PHINode &P : BB.phis())
      for (unsigned K = 0; K != P.getNumIncomingValues(); ++K)
        if (auto *C = dyn_cast<Constant>(P.getIncomingValue(K))) {
          SmallVector<PHINode *, 2> &L = PhisByConstant[C];
          // All inputs of a phi are visited together, so comparing with the last entry is enough
          // to list it once, even if it takes the same constant three times.
          if (L.empty() || L.back() != &P)
            L.push_back(&P);
        }
  // Turns on the shortcuts in createConstRegRead, placeLiteral, constSymbolList and lowerOperand.
  // They rely on nothing else changing the function or the symbol list, so it goes off again right
  // after the walk and the remembered places are dropped.
  TrackEntry = true;
  EntryEnd = EntryLast = nullptr;
  WalkSymbols.clear();
  WalkSymbolList = nullptr;
  bool NoRoom = false;
  for (BasicBlock &BB : F) {
    for (Instruction &I : make_early_inc_range(BB)) {
      // Reads made here take no further literals.
      unsigned Callee = calleeIntrinsicID(I);
      if (Callee == VI::vgpu_global_iget_reg ||
          Callee == VI::vgpu_global_fget_reg ||
          Callee == VI::vgpu_get_offset)
        continue;
      if (auto *EE = dyn_cast<ExtractElementInst>(&I))
        if (isa<Constant>(EE->getVectorOperand()) &&
            isLoweredOperand(I, 0)) {
          lowerExtract(I, NoRoom);
          if (NoRoom)
            break;
          continue;
        }
      for (unsigned K = 0; K != I.getNumOperands() && !NoRoom; ++K)
        lowerOperand(I, K, NoRoom);
      if (NoRoom)
        break;
    }
    if (NoRoom)
      break;
  }
  TrackEntry = false;
  EntryEnd = EntryLast = nullptr;
  WalkSymbols.clear();
  WalkSymbolList = nullptr;
  PhisByConstant.clear();
  // Both ways out of the walk lead here, so extracts replaced before the room ran out are erased
  // too.
  for (auto It = ToErase.rbegin(); It != ToErase.rend(); ++It) {
    (*It)->dropAllReferences();
    (*It)->eraseFromParent();
  }
  ToErase.clear();
}

// Gives each constant array whose address is taken a copy on the stack and points the address
// computations at it. There is one copy per array and function, filled in the entry block. An
// instruction marked "promote.to.buffer" keeps the global.
void VGPULiteralLoweringPass::redirectConstantArrays(Function &F) {
  DenseMap<GlobalVariable *, AllocaInst *> Copies;
  Instruction *First = &*F.getEntryBlock().getFirstInsertionPt();
  // The addresses taken of a constant array, picked reading each block from
  // both ends; the copies and their stores go before First, which no
  // address taken lies before.
  auto Redirected = [](Instruction &I) {
    if (!isa<GetElementPtrInst>(I) && !isa<PtrToIntInst>(I))
      return false;
    auto *G = dyn_cast<GlobalVariable>(I.getOperand(0));
    return G && (G->getAddressSpace() == 2 || G->isConstant()) &&
           !I.getMetadata("promote.to.buffer") &&
           G->getValueType()->isArrayTy();
  };
  SmallVector<Instruction *, 16> Picked;
  for (BasicBlock &BB : F) {
    Picked.clear();
    vgpu::pickFromBothEnds(BB, Redirected, Picked);
    for (Instruction *PI : Picked) {
      Instruction &I = *PI;
      auto *G = cast<GlobalVariable>(I.getOperand(0));
      // The reference stays valid because nothing else is inserted into the map while it is in
      // use. A null entry means this is the first address taken of the array in this function.
      AllocaInst *&Copy = Copies[G];
      if (!Copy) {
        auto *AT = cast<ArrayType>(G->getValueType());
        Copy = new AllocaInst(AT, M->getDataLayout().getAllocaAddrSpace(),
                              G->getName() + "_copy", First);
        Copy->setDebugLoc(First->getDebugLoc());
        Constant *Init = G->hasInitializer() ? G->getInitializer() : nullptr;
        if (AT->getNumElements() &&
            (isa_and_nonnull<ConstantArray>(Init) ||
             isa_and_nonnull<ConstantDataArray>(Init))) {
          // The builder stays in front of First, so the stores follow the allocation and come
          // before every redirected address. An array of three elements gives three address and
          // store pairs, with indices {0, 0} to {0, 2}.
          IRBuilder<> B(First);
          for (uint64_t K = 0; K != AT->getNumElements(); ++K) {
            Constant *E = Init->getAggregateElement(unsigned(K));
            VGPU_ASSERT(E, "VGPULiteralLowering: an initializer element that "
                           "cannot be taken");
            Value *Addr = B.CreateInBoundsGEP(
                AT, Copy, {B.getInt32(0), B.getInt32(unsigned(K))});
            B.CreateStore(E, Addr);
          }
        }
        Changed = true;
      }
      I.setOperand(0, Copy);
    }
  }
}

ModulePass *llvm::createVGPULiteralLoweringPass(VGPUTargetMachine *TM,
                                                VGPULiteralDevice *Device,
                                                uint32_t Value, bool Creator) {
  return new VGPULiteralLoweringPass(TM, Device, Value, Creator);
}

// The required analyses are registered ahead of the pass. The once flag is shared by all calls, so
// only the first call registers anything, whichever registry is passed later.
void llvm::initializeVGPULiteralLoweringPassPass(PassRegistry &R) {
  static std::once_flag Once;
  std::call_once(Once, [&R] {
    initializeLoopInfoWrapperPassPass(R);
    initializeScalarEvolutionWrapperPassPass(R);
    R.registerPass(*new PassInfo(
        "Lowering literal operands in Pelix BC instructions",
        "VGPULiteralLowering", &VGPULiteralLoweringPass::ID,
        PassInfo::NormalCtor_t(callDefaultCtor<VGPULiteralLoweringPass>),
        false, false));
  });
}
