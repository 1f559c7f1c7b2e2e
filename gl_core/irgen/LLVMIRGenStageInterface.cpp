//===- LLVMIRGenStageInterface.cpp - Entry prologue and epilogue -----------===//
//
// After the entry function's body, every interface symbol is connected to
// its module global: inputs load in the prologue through the global's named
// pointer (the null of address space 0x800000 | i, i its index in
// "vgpu.named_addrspace.bases"), outputs are zeroed there and stored through
// it in front of the return. The shader's own variables stay plain memory.
//
// Prologue code goes before prologuePoint; every initialising store becomes
// the new prologuePoint, so later code lands in front of earlier code.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace {
// The flag affects two decisions in PrologueStep: a symbol whose word1 has the value 4 set is
// rejected by passes unless this flag is present, and a symbol with code 20 or 21 that lacks it
// has its global erased instead of copied.
constexpr uint32_t Flag0Interface = 1u << 14;
// PrologueStep::passes turns such symbols away, while emitInterfaceCopy sends them down the load
// path whatever IsInput says.
constexpr uint32_t Word1SpecConstant = 1u << 11;

// Codes 104 and 153 to 159 lie between the ranges and do not match, nor does anything below 58 or
// above 192. For a match, generic records the symbol's node and then stops, so no load or store is
// emitted.
bool isOpaqueRecordCode(uint32_t Code) {
  return (Code >= 58 && Code <= 103) || Code == 105 ||
         (Code >= 106 && Code <= 152) || (Code >= 160 && Code <= 192);
}

// Arrays come off first, then one vector level, so [4 x <3 x float>] gives float. A struct is
// returned unchanged, even inside an array.
Type *stripArraysAndVectors(Type *Ty) {
  while (auto *A = dyn_cast<ArrayType>(Ty))
    Ty = A->getElementType();
  if (auto *V = dyn_cast<FixedVectorType>(Ty))
    Ty = V->getElementType();
  return Ty;
}

// The vector level is kept so that generic can read the component count from it: [4 x <3 x float>]
// gives <3 x float>, hence a width of 3.
Type *stripArrays(Type *Ty) {
  while (auto *A = dyn_cast<ArrayType>(Ty))
    Ty = A->getElementType();
  return Ty;
}
} // namespace

// Leading allocas are skipped so that prologue code stands behind the variables it stores to. The
// scan stops at the first instruction of another kind, so an alloca further down the block is not
// skipped. A well-formed entry block ends in a terminator, which bounds the walk.
Instruction *LLVMIRGen::getEntryInsertPoint() {
  VGPU_ASSERT(currentFunction && !currentFunction->empty(),
              "prologue without an entry function");
  BasicBlock &Entry = currentFunction->getEntryBlock();
  Instruction *I = &*Entry.getFirstNonPHIOrDbg();
  while (I && isa<AllocaInst>(I))
    I = I->getNextNode();
  VGPU_ASSERT(I, "entry block without a terminator");
  return I;
}

// Must run before any interface copy, because it sets both insertion points and loads the
// address-space map that getNamedAddressSpace consults. The epilogue goes in front of the
// terminator of the chosen block, so that block must already have one. For stages 2 and 3 a block
// held in the stage record takes precedence over returnBlock and insertBlock.
void LLVMIRGen::initInterfaceInsertPoints(IROperand *PreRotation,
                                          IROperand *FragCoord,
                                          const BlendRecord *Blend) {
  prologuePoint = entryInsertPoint ? entryInsertPoint : getEntryInsertPoint();
  BasicBlock *End = earlyReturn ? returnBlock : insertBlock;
  if (stage == 2 && tessEvalRecord && tessEvalRecord->returnBlock)
    End = tessEvalRecord->returnBlock;
  else if (stage == 3 && geometryRecord && geometryRecord->exitBlock)
    End = geometryRecord->exitBlock;
  VGPU_ASSERT(End && End->getTerminator(), "epilogue without a return");
  epiloguePoint = End->getTerminator();
  // The map is rebuilt from the module's metadata, so globals numbered earlier keep their numbers.
  // The operand position is the number, which is why skipped entries still count: a global in
  // operand 3 gets 0x800003 even if operand 2 is empty.
  namedAddrSpaces.clear();
  if (NamedMDNode *Bases = module->getNamedMetadata(contract::NamedAddrSpaceBases))
    for (unsigned I = 0; I < Bases->getNumOperands(); ++I) {
      MDNode *N = Bases->getOperand(I);
      if (N->getNumOperands() == 0)
        continue;
      if (auto *V = dyn_cast_or_null<ValueAsMetadata>(N->getOperand(0).get()))
        if (auto *G = dyn_cast<GlobalVariable>(V->getValue()))
          namedAddrSpaces[G] = contract::NamedAddrSpaceBit | I;
    }
  preRotationMatrix = PreRotation;
  fragCoordOperand = FragCoord;
  blendRecord = Blend;
}

// Returns the number already assigned, or appends the global to the metadata and uses its new
// position. With two entries present, the next global becomes operand 2 and gets 0x800002. The map
// must mirror the metadata first, or a global that is listed there would be appended again under a
// second number.
unsigned LLVMIRGen::getNamedAddressSpace(GlobalVariable *Global) {
  VGPU_ASSERT(Global, "named address space of no global");
  auto It = namedAddrSpaces.find(Global);
  if (It != namedAddrSpaces.end())
    return It->second;
  NamedMDNode *Bases = moduleUpdater.getNamedAddrSpaceBases();
  unsigned N = Bases->getNumOperands();
  VGPU_ASSERT(N < contract::MaxNamedAddrSpaces, "named address spaces full");
  Bases->addOperand(MDNode::get(*llvmContext, {ValueAsMetadata::get(Global)}));
  unsigned AS = contract::NamedAddrSpaceBit | N;
  namedAddrSpaces[Global] = AS;
  return AS;
}

// The address space alone identifies the global, so the pointer value is a null constant. Since it
// is a constant, emitInterfaceCopy can form element addresses from it as constant expressions,
// without emitting instructions.
Constant *LLVMIRGen::getNamedPointer(GlobalVariable *Global) {
  return ConstantPointerNull::get(
      PointerType::get(*llvmContext, getNamedAddressSpace(Global)));
}

// Both reference parameters are in-out: the caller presets them with the symbol's own semantic and
// with true, and codes not handled here leave them alone. The call also has a side effect for
// codes 94 and 95 in stage 2, so it is more than a lookup.
void LLVMIRGen::getBuiltinSemantic(uint32_t Code, uint32_t &Semantic,
                                   bool &IsInput) {
  bool Family2 = context && context->getFamily() >= 2;
  switch (Code) {
  case 0: case 5: case 8: case 12: case 21: case 24: case 82: case 84:
  case 85: case 88: case 89: case 90: case 93: case 96: case 101:
    IsInput = false;
    return;
  case 29: case 36: Semantic = 139; return;
  case 30: case 37: Semantic = 141; return;
  case 38: Semantic = 143; return;
  case 39: Semantic = 152; return;
  case 40: case 92: Semantic = 131; return;
  case 43: Semantic = 145; return;
  case 44: Semantic = 200; return;
  case 46: Semantic = 147; return;
  case 47: Semantic = 148; return;
  case 48: Semantic = 146; return;
  case 49: Semantic = 149; return;
  case 60: Semantic = 144; return;
  case 62: Semantic = 142; return;
  case 69: Semantic = 140; return;
  case 75: Semantic = 213; return;
  case 76: Semantic = 206; return;
  // A symbol that already carries semantic 207 keeps it; any other value becomes 152. Either way
  // the symbol is an output.
  case 81:
    if (Semantic != 207)
      Semantic = 152;
    IsInput = false;
    return;
  case 83: Semantic = 130; IsInput = false; return;
  case 86: case 87: Semantic = 132; IsInput = false; return;
  case 97: Semantic = 150; IsInput = false; return;
  case 98: Semantic = 151; IsInput = false; return;
  // The fixed semantic is applied for family 2 and up. On a lower family, or without a context,
  // the symbol's own semantic stands, but it is still marked as an output.
  case 99:
    if (Family2)
      Semantic = 153;
    IsInput = false;
    return;
  case 100:
    if (Family2)
      Semantic = 154;
    IsInput = false;
    return;
  case 102: Semantic = 133; IsInput = false; return;
  // Taking the maximum makes the result independent of symbol order: with code 95 seen first the
  // size is 24, and a later code 94 leaves it at 24.
  case 94:
    if (stage == 2)
      tessFactorReadSize = std::max(tessFactorReadSize, 16u);
    return;
  case 95:
    if (stage == 2)
      tessFactorReadSize = std::max(tessFactorReadSize, 24u);
    return;
  default:
    return;
  }
}

// Maps the mode to a coordinate pair and marks both components as used at the end of the shader.
// Modes 0 to 2 and anything from 8 up select kind 0, while mode 4 selects kind 1. Setting
// barycentricKeepAliveDone stops emitEntryPrologue from adding a pair of its own afterwards.
void LLVMIRGen::keepBarycentricsLive(uint32_t Mode, Instruction *InsertBefore) {
  static const unsigned KindOfMode[8] = {0, 0, 0, 2, 1, 3, 4, 5};
  unsigned Kind = Mode < 8 ? KindOfMode[Mode] : 0;
  Instruction *At = InsertBefore;
  IRValueInfo *Pair = loadBarycentricCoordinates(Kind, At, false);
  for (unsigned C = 0; C < 2; ++C)
    emitGlobalLastRegUse(createExtractElement(Pair->cachedVector, C, 0, At));
  barycentricKeepAliveDone = true;
}

// Emits the kill calls in one of two places. If the flag need not be tested at the end and there
// is no early return, each recorded block loads the flag and kills there; otherwise the flag is
// tested once in front of epiloguePoint. Both flags are set to false at entry by
// emitEntryPrologue.
void LLVMIRGen::emitDeferredKills() {
  if (!discardFlag && !rt0WriteTestFlag)
    return;
  Function *Kill = VI::getDeclaration(*module, VI::vgpu_kill);
  if (!discardMayUseFlag() && !earlyReturn && !deferredKills.empty()) {
    VGPU_ASSERT(discardFlag, "deferred kills without the discard flag");
    for (BasicBlock *B : deferredKills) {
      // The first insertion point lies behind any PHI nodes, which LLVM requires to stay at the
      // head of their block.
      Instruction *At = &*B->getFirstInsertionPt();
      auto *L = new LoadInst(i1Ty, discardFlag, "", false, Align(1));
      L->insertBefore(At);
      CallInst::Create(Kill, {L}, "", At);
    }
  }
  Value *Cond = nullptr;
  if (discardFlag && (discardMayUseFlag() || earlyReturn)) {
    auto *L = new LoadInst(i1Ty, discardFlag, "", false, Align(1));
    L->insertBefore(epiloguePoint);
    Cond = L;
  }
  // The flag is inverted because the kill applies when it was not set. With discardFlag false and
  // this flag still false, the inverted value is true, so the combined condition is true and the
  // kill takes effect. This test is added even when the discard kills were already placed in their
  // own blocks.
  if (rt0WriteTestFlag) {
    auto *L = new LoadInst(i1Ty, rt0WriteTestFlag, "", false, Align(1));
    L->insertBefore(epiloguePoint);
    Value *NotWritten = BinaryOperator::CreateXor(
        L, ConstantInt::getTrue(*llvmContext), "", epiloguePoint);
    Cond = Cond ? BinaryOperator::CreateOr(Cond, NotWritten, "", epiloguePoint)
                : NotWritten;
  }
  if (Cond)
    CallInst::Create(Kill, {Cond}, "", epiloguePoint);
}

// An index past the end of the table gives null, the same answer as an empty entry, so callers
// need a single check.
Symbol *LLVMIRGen::findNamedConstantSymbol(uint32_t Index) const {
  return Index < namedConstantSymbols.size() ? namedConstantSymbols[Index]
                                             : nullptr;
}

// Creates an i32 or float variable and binds it to the symbol, replacing any operand the symbol
// had. A missing initialiser becomes zero. The value info is moved into the operand, so Info must
// not be used after createOperand.
IROperand *LLVMIRGen::createSymbolVariable(uint32_t Tag, Symbol *Sym,
                                           bool IsInteger, uint32_t Flags,
                                           Constant *Init) {
  VGPU_ASSERT(Sym, "symbol variable without a symbol");
  Type *Ty = IsInteger ? static_cast<Type *>(i32Ty) : floatTy;
  if (!Init)
    Init = Constant::getNullValue(Ty);
  IRValueInfoPtr Info;
  createVariable(Info, Sym->name, Ty, Sym, Ty, true, Init);
  IROperand *Op = createOperand(std::move(Info),
                                Flags | (IsInteger ? CreatorSigned : 0u), Sym);
  Sym->operand = Op;
  Sym->word2 = Tag;
  return Op;
}

// ---- The prologue ----

namespace {
// One instance handles the whole symbol list, because Listed has to remember globals from one
// symbol to the next.
struct PrologueStep {
  LLVMIRGen &G;
  bool BlockMembersAsInputs;
  bool Suppress;
  bool SimulateVRS;
  // Globals that have their symbol node: a built-in that two symbols name
  // (gl_BoundingBox and gl_BoundingBoxEXT) is listed once.
  SmallPtrSet<GlobalVariable *, 16> Listed = {};

  // Decides whether a symbol gets interface code at all. Later steps rely on its result: generic
  // dereferences operand, info and value without testing them again.
  bool passes(Symbol *S) const {
    uint32_t Q = S->type.qualifier;
    if (S->word1 & Word1SpecConstant)
      return false;
    if (!(S->flags & Flag0Interface) && (S->word1 & 4))
      return false;
    if (S->word1 & 2)
      return false;
    switch (Q) {
    case 0: case 1: case 2: case 25: case 26: case 27: case 61:
    case 164: case 165: case 166:
      return false;
    default:
      break;
    }
    if (S->name == "gl_LastFragData")
      return false;
    if (!S->operand || !S->operand->info || !S->operand->info->value)
      return false;
    bool Spirv = G.compiler && G.compiler->isSpirvInput();
    // Outside SPIR-V input, a struct with qualifier 4 or 5 is skipped as a whole; with SPIR-V
    // input it goes on and emitInterfaceCopy splits it into members.
    if (!Spirv && (Q == 4 || Q == 5) && S->type.typeCode == StcStruct)
      return false;
    if (S->parentBlock == S && (S->flags & Symbol::FlagArray))
      return false;
    return true;
  }

  void run(Symbol *S) {
    if (!passes(S))
      return;
    uint32_t Code = S->type.qualifier;
    // No copy is made for these, and their global is removed from the module. LLVM requires that
    // nothing uses a global any more when it is erased.
    if (!(S->flags & Flag0Interface) && (Code == 20 || Code == 21)) {
      if (GlobalVariable *GV = G.module->getGlobalVariable(S->name, true))
        GV->eraseFromParent();
      return;
    }
    if (SimulateVRS && (Code == 39 || Code == 73 || Code == 74))
      return;
    bool Spirv = G.compiler && G.compiler->isSpirvInput();
    // Outputs are zeroed at entry and stored at the end, so without this test a SPIR-V shader that
    // merely declares one of these built-ins would still write zeros to it.
    if (Spirv && ((Code == 98 && !G.clipDistanceUsed) ||
                  (Code == 97 && !G.cullDistanceUsed) ||
                  (Code == 83 && !G.pointSizeUsed)))
      return;
    uint32_t Semantic = S->semantic;
    bool IsInput = true;
    G.getBuiltinSemantic(Code, Semantic, IsInput);
    // Semantic 144 is the one getBuiltinSemantic gives code 60, so suppression clears it here, and
    // the switch below leaves the matching dxMetaInfo bit unset as well.
    if (Suppress && (Semantic == 13 || Semantic == 14 || Semantic == 144))
      Semantic = 0;
    GlobalVariable *GV = G.module->getGlobalVariable(S->name, true);
    VGPU_ASSERT(GV, "interface symbol without its global");

    // Codes that return from this switch are filled in directly and get neither a symbol node nor
    // an interface copy. Codes 60 and 69 just set a bit in dxMetaInfo and continue to generic.
    switch (Code) {
    case 44: case 46: case 47: case 48: case 49:
      G.emitComputeBuiltin(Code, GV, G.prologuePoint);
      return;
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57:
    case 58:
      G.module->getOrInsertNamedMetadata("vtarn_has_subgroup");
      if (Code == 51) {
        Type *Ty = GV->getValueType();
        new StoreInst(ConstantInt::get(Ty, G.getSubgroupSize()), GV,
                      G.prologuePoint);
      } else if (Code == 50 && G.stage == 4) {
        // Only the global is remembered here; emitEntryPrologue computes and stores the value once
        // all symbols have been handled.
        G.deferredSubgroupInvocation = GV;
      } else {
        G.emitComputeBuiltin(Code, GV, G.prologuePoint);
      }
      return;
    case 60:
      if (!Suppress)
        G.dxMetaInfo[25] |= 0x80;
      break;
    case 69:
      G.dxMetaInfo[25] |= 8;
      break;
    case 77: {
      Type *Ty = GV->getValueType();
      auto Options = G.compiler ? G.compiler->options() : vglc::ShaderOptions(nullptr);
      // The device index reads as zero unless the compiler has options, the
      // device-index-as-view-index option is on and the stage is not 5. Otherwise it is copied
      // from gl_ViewID_OVR, which must then exist.
      if (!G.compiler || !G.compiler->getOptions() ||
          !Options.enableDeviceIndexAsViewIndex() || G.stage == 5) {
        new StoreInst(Constant::getNullValue(Ty), GV, G.prologuePoint);
        return;
      }
      GlobalVariable *View = G.module->getGlobalVariable("gl_ViewID_OVR", true);
      VGPU_ASSERT(View, "device index without gl_ViewID_OVR");
      Instruction *V = new LoadInst(View->getValueType(), View, "", false,
                                    Align(4), G.prologuePoint);
      Instruction *Last = V;
      if (Ty == G.i16Ty && V->getType() != Ty) {
        Last = CastInst::Create(Instruction::Trunc, V, Ty, "", G.prologuePoint);
      }
      new StoreInst(Last, GV, G.prologuePoint);
      // The load, not the store, becomes the new point. If gl_ViewID_OVR is handled later in the
      // list, its initialising store then lands in front of this load; with the store as the point
      // it would land behind the load, which would read the variable too early.
      G.prologuePoint = V;
      return;
    }
    default:
      break;
    }
    generic(S, GV, Code, Semantic, IsInput);
  }

  // Records the symbol's node and per-stage data, then emits the copy. The node comes before the
  // opaque test, so opaque symbols are listed too.
  void generic(Symbol *S, GlobalVariable *GV, uint32_t Code, uint32_t Semantic,
               bool IsInput) {
    if (!Listed.insert(GV).second)
      return;
    IRValueInfo &Info = *S->operand->info;
    Value *Var = Info.value;
    VGPU_ASSERT(Var->getType()->isPointerTy(), "interface variable is no pointer");
    Type *VarTy = Info.storageType ? Info.storageType : GV->getValueType();
    Type *Leaf = stripArraysAndVectors(VarTy);
    Type *Inner = stripArrays(VarTy);
    unsigned VectorSize = 1;
    if (auto *VT = dyn_cast<FixedVectorType>(Inner))
      VectorSize = VT->getNumElements();
    // Precise takes priority over invariant, and code 81 counts as invariant even without the
    // flag. The output path of emitInterfaceCopy makes the same choice, so change both together.
    int PrecisionMode = 0;
    if (S->flags & Symbol::FlagPrecise)
      PrecisionMode = SafeMathPrecise;
    else if (Code == 81 || (S->flags & Symbol::FlagInvariant))
      PrecisionMode = SafeMathInvariant;
    bool Is16 = Leaf->isHalfTy() || Leaf == G.i16Ty;
    uint32_t Kind = LLVMModuleUpdater::getComponentFormat(VectorSize, Is16,
                                                          Leaf->isIntegerTy());
    // The format sits in the low bits, the semantic in bits 8 to 15 and one mask bit per component
    // from bit 18. Three components with semantic 143 give 0x8F00 and 7 << 18, which is 0x1C8F00
    // combined with Kind.
    uint32_t Flags = Kind | (Semantic & 0xFF) << 8 |
                     ((1u << VectorSize) - 1) << 18;
    // The byte is treated as signed before the shift, so the upper four bits are sign-extended:
    // 0x20 gives 2 and 0xF0 gives -1.
    int32_t LayoutField = int8_t(S->layoutByte) >> 4;
    // The component goes into the upper word and the location into the lower one: component 2 at
    // location 3 gives 0x200000003.
    uint64_t Location = uint64_t(S->getComponent()) << 32 | S->getLocation();
    uint32_t SymbolKind = IsInput ? contract::KindInput : contract::KindOutput;
    // A fragment varying is interpolated: its node carries the first varying
    // component (bits 12-19) and the interpolation mode (bits 21-24) of the
    // symbol's address word.
    if (IsInput && G.stage == 4 &&
        S->storageClass == contract::KindInterpolatedInput) {
      SymbolKind = contract::KindInterpolatedInput;
      // The shift by 32 moves address bits 12-19 to 44-51 and bits 21-24 to 53-56, above a small
      // component number in the same upper word.
      Location |= uint64_t(S->addressWord & 0x1EFF000u) << 32;
    }
    // A value the hardware writes into a register of the fragment stage
    // (gl_FragCoord, gl_FrontFacing) is a system-value input, as
    // gl_SampleID is: the object's input table and the generated-input
    // records name its register.
    if (IsInput && G.stage == 4 &&
        S->storageClass == contract::KindSystemValueInput) {
      SymbolKind = contract::KindSystemValueInput;
      Location |= uint64_t(S->addressWord & 0x1E00000u) << 32;
    }
    G.addSymbolInfo(GV, Location, Flags, VectorSize, SymbolKind,
                    uint32_t(PrecisionMode), uint32_t(LayoutField));
    if (isOpaqueRecordCode(S->type.typeCode))
      return;

    // Block and per-stage records are made just for globals that live in a named address space. A
    // member, or the block itself without flag bit 13, is recorded against its parent's location
    // and size when the parent has qualifier 10.
    if (contract::isNamedAddrSpace(GV->getAddressSpace())) {
      Symbol *Parent = S->parentBlock;
      if (Parent && Parent->type.qualifier == 10 &&
          !(Parent == S && (S->flags & (1u << 13))))
        G.moduleUpdater.addCbLocation(
            GV, Parent->getLocation(), uint32_t(S->explicitBinding) >> 16,
            uint32_t(S->blockOffset), Parent->type.byteSize,
            uint32_t(int8_t(Parent->layoutByte) >> 4), 0, 0);
      if (G.stage == 3)
        G.recordGsIo(S, GV, S->storageClass);
      else if (G.stage == 2)
        G.recordTesIo(S, GV, S->storageClass);
      else if (G.stage == 1)
        G.recordTcsIo(S, GV, S->storageClass);
    }
    Constant *Pointer;
    // Members with code 24 are addressed through a null pointer in the global's own address space,
    // so this path adds no entry to the named address-space list.
    if (BlockMembersAsInputs && Code == 24) {
      G.recordTcsIo(S, GV, S->storageClass);
      Pointer = ConstantPointerNull::get(
          PointerType::get(*G.llvmContext, GV->getAddressSpace()));
    } else {
      Pointer = G.getNamedPointer(GV);
    }
    // For an output, the variable's own initialiser becomes its entry value in place of zero. The
    // input path does not use it.
    Constant *Init = nullptr;
    if (auto *VG = dyn_cast<GlobalVariable>(Var))
      if (VG->hasInitializer())
        Init = VG->getInitializer();
    G.emitInterfaceCopy(S, IsInput, Var, Pointer, VarTy, Init, nullptr,
                        Suppress);
  }
};
} // namespace

// The order of steps matters. The flag stores come before initInterfaceInsertPoints, which may
// pick the first of them as prologuePoint, and everything placed at epiloguePoint runs in the
// order it is emitted. The return value is always 0.
int LLVMIRGen::emitEntryPrologue(ArrayRef<Symbol *> Symbols,
                                 IROperand *PreRotationMatrix,
                                 const BlendRecord *Blend,
                                 IROperand *FragCoordOperand,
                                 bool SimulateVRS, bool BlockMembersAsInputs,
                                 bool SuppressSampleInputs) {
  Instruction *First = getEntryInsertPoint();
  if (discardFlag)
    new StoreInst(ConstantInt::getFalse(*llvmContext), discardFlag, First);
  if (rt0WriteTestFlag)
    new StoreInst(ConstantInt::getFalse(*llvmContext), rt0WriteTestFlag, First);
  initInterfaceInsertPoints(PreRotationMatrix, FragCoordOperand, Blend);

  if (barycentricKeepAliveRequested && !barycentricKeepAliveDone) {
    Instruction *At = prologuePoint;
    IRValueInfo *Pair = loadBarycentricCoordinates(1, At, false);
    for (unsigned C = 0; C < 2; ++C)
      emitGlobalLastRegUse(
          createExtractElement(Pair->cachedVector, C, 0, prologuePoint));
    barycentricKeepAliveDone = true;
  }
  if (SimulateVRS) {
    simulateVRS = true;
    if (stage == 0) {
      if (Function *Setup = getSupportFunction("setupVRSPosition")) {
        // Emitted before the symbol loop, so the call precedes the loads and stores of the
        // outputs, which are inserted later in front of the same epiloguePoint.
        CallInst *Call = CallInst::Create(Setup, {}, "", epiloguePoint);
        Call->addFnAttr(Attribute::NoUnwind);
        shaderFlags |= ShaderFlagCall;
      }
    } else if (stage == 4) {
      emitVRSFragmentPrologue(Symbols, SuppressSampleInputs);
    }
  }
  if (stage == 5)
    emitComputeBuiltin(167, nullptr, prologuePoint);
  // Running this ahead of the loop puts the final kill in front of the output stores.
  emitDeferredKills();

  // Handling symbol A and then input B places B's whole copy between A's load and A's store,
  // because A's store has become prologuePoint. Code that reads a variable in the prologue has to
  // allow for this order.
  PrologueStep Step{*this, BlockMembersAsInputs, SuppressSampleInputs,
                    SimulateVRS};
  for (Symbol *S : Symbols)
    if (S)
      Step.run(S);

  if (GlobalVariable *GV = deferredSubgroupInvocation) {
    deferredSubgroupInvocation = nullptr;
    Type *Ty = GV->getValueType();
    VGPU_ASSERT(Ty == i16Ty || Ty == i32Ty,
                "subgroup invocation of another element type");
    Value *V;
    bool FiberId = context && context->getTargetFeatures().hasTable() &&
                   context->getTargetFeatures().hasFlag0(24);
    // The fiber id is read when the target feature table exists and has flag 24; in every other
    // case the invocation number comes from a serialised counter that starts at 0 and adds 1.
    if (!FiberId) {
      V = emitSerializedSubgroupCounter(zeroI32, Instruction::Add, oneI32,
                                        prologuePoint);
    } else {
      Function *F = VI::getDeclaration(*module, VI::vgpu_get_fiber_id);
      V = CallInst::Create(F, {}, "", prologuePoint);
    }
    if (Ty == i16Ty)
      V = CastInst::Create(Instruction::Trunc, V, i16Ty, "", prologuePoint);
    prologuePoint = new StoreInst(V, GV, prologuePoint);
  }
  return 0;
}

// Walks arrays and structs down to scalar or vector leaves and emits one copy for each. An input
// leaf is loaded and stored in the prologue; an output leaf is initialised in the prologue and
// stored in the epilogue. Variable and Interface must share the layout Ty, since the same indices
// are applied to both.
void LLVMIRGen::emitInterfaceCopy(Symbol *Sym, bool IsInput, Value *Variable,
                                  Value *Interface, Type *Ty, Constant *Init,
                                  Value *Source, bool Suppress) {
  VGPU_ASSERT(Sym && Variable && Interface && Ty, "interface copy without parts");
  // A constant base gives a constant expression and no instruction. For any other base the address
  // is computed at prologuePoint, ahead of the initialising store that uses it; output leaves use
  // it again in the epilogue.
  auto ElementPtr = [&](Value *Base, unsigned I) -> Value * {
    Value *Idx[] = {zeroI32, getI32Constant(I)};
    if (auto *C = dyn_cast<Constant>(Base))
      return ConstantExpr::getGetElementPtr(Ty, C, Idx);
    return GetElementPtrInst::Create(Ty, Base, Idx, "", prologuePoint);
  };
  if (auto *A = dyn_cast<ArrayType>(Ty)) {
    // Elements for which getAggregateElement finds no constant pass a null Init, and the output
    // leaf then falls back to zero.
    for (unsigned I = 0; I < A->getNumElements(); ++I)
      emitInterfaceCopy(Sym, IsInput, ElementPtr(Variable, I),
                        ElementPtr(Interface, I), A->getElementType(),
                        Init ? Init->getAggregateElement(I) : nullptr, Source,
                        Suppress);
    return;
  }
  if (auto *S = dyn_cast<StructType>(Ty)) {
    for (unsigned I = 0; I < S->getNumElements(); ++I) {
      VGPU_ASSERT(I < S->getNumElements(), "member index out of range");
      emitInterfaceCopy(Sym, IsInput, ElementPtr(Variable, I),
                        ElementPtr(Interface, I), S->getElementType(I),
                        Init ? Init->getAggregateElement(I) : nullptr, Source,
                        Suppress);
    }
    return;
  }
  uint32_t Code = Sym->type.qualifier;
  if (IsInput || (Sym->word1 & Word1SpecConstant)) {
    if (Code == 62) {
      // Words past the device's sample count read as zero.
      if (auto *CE = dyn_cast<ConstantExpr>(Interface))
        if (CE->getOpcode() == Instruction::GetElementPtr) {
          auto *K = dyn_cast<ConstantInt>(CE->getOperand(CE->getNumOperands() - 1));
          int32_t MaxSamples = context ? context->getMaxSamples() : 32;
          // The count is rounded up to 32-bit words: 32 samples give (32 + 31) / 32 = 1, so
          // element 1 is zeroed, while 64 samples give 2 and it is loaded. The minimum of 1 means
          // element 0 is loaded in every case.
          uint64_t Words = (uint64_t(std::max(MaxSamples, 1)) + 31) / 32;
          if (K && K->getZExtValue() >= Words) {
            prologuePoint =
                new StoreInst(Constant::getNullValue(Ty), Variable, prologuePoint);
            return;
          }
        }
    }
    // The fourth argument is LLVM's volatile flag, so inputs of matrix type are loaded as volatile
    // and LLVM may not remove or merge those loads.
    auto *L = new LoadInst(Ty, Interface, "", Sym->type.isMatrix(),
                           getABIAlign(Ty), prologuePoint);
    if (Code == 60)
      sampleIndexValue = L;
    Value *V = emitBuiltinInputValue(L, Sym, Suppress);
    prologuePoint = new StoreInst(V, Variable, prologuePoint);
    return;
  }
  // Output leaf.
  int Mode = (Sym->flags & Symbol::FlagPrecise)     ? SafeMathPrecise
             : (Code == 81 || (Sym->flags & Symbol::FlagInvariant))
                 ? SafeMathInvariant
                 : SafeMathNone;
  prologuePoint = new StoreInst(Init ? Init : Constant::getNullValue(Ty),
                                Variable, prologuePoint);
  // Exchanges the first two components, (x, y, z, w) becoming (y, x, z, w), and writes them back
  // to the variable so that blending and the final load see the new order. The mask assumes a
  // four-component output.
  if (Code == 8 && context && context->getFamily() < 3 &&
      Sym->outputFormat == 6) {
    auto *L = new LoadInst(Ty, Variable, "", false, getABIAlign(Ty));
    insertInstruction(L, nullptr, SafeMathNone);
    auto *Swap = new ShuffleVectorInst(L, UndefValue::get(Ty),
                                       ArrayRef<int>({1, 0, 2, 3}), "",
                                       epiloguePoint);
    new StoreInst(Swap, Variable, epiloguePoint);
  }
  // Advanced blending of the first colour output at location 0 or none.
  int16_t LocationHalf = int16_t(Sym->kindAndLocation >> 16);
  // The upper half of kindAndLocation is read as signed, so 0xFFFF means -1. Blending works on the
  // variable and must precede the load below, whose value is what gets stored; advancedBlendDone
  // limits it to one leaf.
  if (Code == 8 && !advancedBlendDone && blendRecord && blendRecord->words[0] &&
      (LocationHalf == 0 || LocationHalf == -1)) {
    emitAdvancedBlendEpilogue(Variable, *blendRecord, epiloguePoint);
    advancedBlendDone = true;
  }
  auto *Out =
      new LoadInst(Ty, Variable, "", false, getABIAlign(Ty), epiloguePoint);
  moduleUpdater.setSafeMathMode(Out, Mode);
  Value *V = Out;
  auto *VT = dyn_cast<FixedVectorType>(Ty);
  // The position is rotated just when a matrix was supplied and the leaf is a vector of at least
  // three components; otherwise it is stored as it is.
  if (Code == 81 && VT && VT->getNumElements() >= 3 && preRotationMatrix) {
    V = emitPositionPreRotation(V, preRotationMatrix, epiloguePoint);
  } else if (Code == 83) {
    auto Options = compiler ? compiler->options() : vglc::ShaderOptions(nullptr);
    // Foveation patching takes precedence: when it is on, the scale from the named constant is not
    // applied as well.
    if (Options.enableFSFovPatching()) {
      V = emitPointSizeFoveationScale(V, epiloguePoint);
    } else if (pointSizeScale) {
      GlobalVariable *Scale = module->getGlobalVariable(
          getNamedConstantName(NcPointSizeScale), true);
      VGPU_ASSERT(Scale, "point-size scale without its named constant");
      auto *S = new LoadInst(floatTy, getNamedPointer(Scale), "", false,
                             Align(4), epiloguePoint);
      auto *M = BinaryOperator::CreateFMul(V, S, "", epiloguePoint);
      moduleUpdater.setSafeMathMode(M, SafeMathNone);
      V = M;
    }
  } else if (Code == 8 && simulateVRS) {
    V = emitOutputReorder(V, epiloguePoint);
  }
  auto *St = new StoreInst(V, Interface, epiloguePoint);
  moduleUpdater.setSafeMathMode(St, Mode);
  // The mode is also noted for the shader as a whole, once any output leaf uses it.
  if (Mode == SafeMathPrecise)
    shaderFlags |= ShaderFlagPrecise;
  else if (Mode == SafeMathInvariant)
    shaderFlags |= ShaderFlagInvariant;
}
