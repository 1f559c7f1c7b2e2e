//===- CodegenMain.cpp - What main needs before the stage prologue --------===//
//
// After main's body and return block exist, the epilogue prepares what the
// IR generator's entry prologue writes: the position pre-rotation matrix,
// the advanced-blend record with its reserved sampler, the "$formal"
// matrix globals, the sample-rate symbols, the deferred copies, the
// unpatched fragment coordinate, and the atomic-counter limit check (a link
// error, not a compile error). Start-of-main code goes in at the entry
// insertion marker, which then moves to the first new instruction, so that
// later additions run before earlier ones.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

// Completes main once its body exists, ending with the call that has the IR generator write the
// stage prologue. emitMainEpilogue collects the rotation, blending and fragment-coordinate
// operands in locals and passes them on in that last call, so each must be made before it. Code
// that has to run as main starts is placed through getStartOfMainPoint. The steps share the
// generator's insertBlock and entryInsertPoint, and each step that changes the insert block puts
// back one where emission can go on. The blend helpers are used only when BlendSupportMask is
// nonzero.
#define VGLC_MAIN_PATH "gl_parser/CodeGen/CodegenMain"

// Callers go on to use the pointer they have just tested without checking it again, so they count
// on this call not returning.
static void mainFault(const char *Message, int Line) {
  ::LLVMAssert(Message, VGLC_MAIN_PATH, Line);
}

// Named-constant indices the epilogue reads.
enum : uint32_t {
  NamedBlendSupportMask = 33,
  NamedSampleFrequencyControl = 44,
  NamedBinCoordHelper = 46,
  NamedBinScale = 47,
  NamedPositionRotation = 57,
};

// The symbol type code of the reserved blend sampler (a sampler2D).
static constexpr uint16_t ReservedSamplerTypeCode = 65;

// The link-error code of too many atomic counters.
static constexpr uint32_t LinkErrorAtomicUnits = 8;

// A highp uniform scalar or vector of a basic type (float, int or uint)
// for the named-constant block.
static SymbolType makeConstantType(uint32_t BasicType, uint32_t Components) {
  // The vector codes of one basic type must be consecutive for sizes 2 to 4: an int with 4
  // components gives StcIVec2 + 4 - 2, two codes past StcIVec2. All three basic types share the
  // scalar code, and the BasicType argument below tells them apart.
  uint16_t Code = StcScalar;
  if (Components > 1) {
    uint16_t First = BasicType == EbtInt    ? StcIVec2
                     : BasicType == EbtUint ? StcUVec2
                                            : StcVec2;
    Code = uint16_t(First + Components - 2);
  }
  return SymbolType(Code, 3, false, EvqUniform, 1, 0, 0, nullptr, nullptr,
                    BasicType, 0, 0, LayoutStd140, MatrixColumnMajor, 4, 0, 0);
}

// The first instruction of Entry that is not a stack allocation.
static Instruction *firstNonAlloca(BasicBlock &Entry) {
  for (Instruction &I : Entry)
    if (!isa<AllocaInst>(I))
      return &I;
  // Null means that the block holds nothing but allocations; the epilogue treats that as a fault.
  return nullptr;
}

// The IR generator's record of the fourteen words.
static void fillBlendRecord(const AdvancedBlendInfo &B,
                            LLVMIRGen::BlendRecord &R) {
  R.words[0] = B.maskOperand;
  R.words[1] = B.reservedSampler;
  R.words[2] = B.unpatchedFragCoord;
  R.words[3] = B.sampleID;
  R.words[4] = B.renderTargetInfo;
  R.words[5] = B.binCoordHelper;
  R.words[6] = B.binScale;
  const Symbol *Symbols[] = {B.srcModulate, B.srcSourceOver, B.blend, B.weight,
                             B.dst};
  // The five value symbols fill words 7 to 11 in array order, so the weight, at index 3, lands in
  // word 10. A null symbol gives a null word.
  for (unsigned I = 0; I < 5; ++I)
    R.words[7 + I] = Symbols[I] ? Symbols[I]->operand : nullptr;
  R.words[12] = nullptr;
  R.staticMask = B.equationMask;
  // The parameter arrays take the symbols themselves, where the words above take their operands.
  R.modulateParams[0] = B.srcModulate;
  R.modulateParams[1] = B.blend;
  R.modulateParams[2] = B.weight;
  R.sourceOverParams[0] = B.srcSourceOver;
  R.sourceOverParams[1] = B.dst;
}

// Returns the marker while one is set, so that new code goes ahead of what was placed there
// before; otherwise the first instruction after the allocations of main's entry block. The result
// can be null, so callers must test it.
Instruction *Codegen::getStartOfMainPoint() {
  LLVMIRGen &G = *IRGenerator;
  if (G.entryInsertPoint)
    return G.entryInsertPoint;
  return firstNonAlloca(MainFunction->getEntryBlock());
}

void Codegen::emitMainEpilogue() {
  LLVMIRGen &G = *IRGenerator;
  vglc::DeviceInfo *Ctx = G.context;
  // Without a device Family is 0, which passes the family test of the rotation step and fails the
  // tests below for family 1 and for 2 and up.
  uint32_t Family = Ctx ? uint32_t(Ctx->getFamily()) : 0;
  const TCompileOptions &O = getCompileOptions();
  BasicBlock *Entry = &MainFunction->getEntryBlock();

  // 1. Vertex position pre-rotation.
  IROperand *Rotation = nullptr;
  if (Stage == EssVertex && O.rotationShaderPatching &&
      (O.forceRotationAll || Family == 0)) {
    SymbolType Mat2(StcMat2, 3, false, EvqUniform, 1, 0, 0, nullptr, nullptr,
                    EbtFloat, 0, 0, 0, MatrixColumnMajor, 4, 0, 0);
    Symbol *Sym = G.getNamedConstantSymbol(NamedPositionRotation, Mat2);
    // The matrix variable is created with Entry as the insert block; putting the old block back
    // keeps later code from being added to Entry.
    BasicBlock *Saved = G.insertBlock;
    G.setInsertBlock(Entry);
    Rotation = G.createMat2Variable(Sym, false);
    G.setInsertBlock(Saved);
  }

  // 2. Advanced blending.
  AdvancedBlendInfo Blend{};
  if (BlendSupportMask) {
    SymbolType MaskTy = makeConstantType(EbtUint, 1);
    Blend.maskOperand = G.createNamedConstantVariable(
        NamedBlendSupportMask, MaskTy, G.i32Ty, ConstantInt::get(G.i32Ty, 8));
    Blend.renderTargetInfo = G.emitRGetInfoComponent(nullptr);
    // A sample index symbol that already exists is reused, and one is requested only when there is
    // none.
    Symbol *SampleID = G.sampleIndexSymbol
                           ? G.sampleIndexSymbol
                           : G.getSampleIDSymbol(G.symbolManager);
    Blend.sampleID = SampleID ? SampleID->operand : nullptr;
    Blend.reservedSampler = createReservedBlendSampler();
    Blend.unpatchedFragCoord = getUnpatchedFragCoord();
    Blend.equationMask = BlendSupportMask;
    // Blend starts zeroed, so on devices that fail this test both bin operands stay null and reach
    // the record as null words.
    if (Family >= 2 && Ctx &&
        Ctx->getTargetFeatures().hasFlag0(
            vgpu::needRelativeFragcoordForFBFetch)) {
      SymbolType V4 = makeConstantType(EbtInt, 4),
                 V2 = makeConstantType(EbtInt, 2);
      Blend.binCoordHelper = G.createZeroVectorVariable(
          G.getNamedConstantSymbol(NamedBinCoordHelper, V4), 4, true, false);
      Blend.binScale = G.createZeroVectorVariable(
          G.getNamedConstantSymbol(NamedBinScale, V2), 2, true, false);
    }
    Blend.srcModulate = createBlendValueSymbol("src_modulate", false);
    Blend.blend = createBlendValueSymbol("blend", false);
    Blend.weight = createBlendValueSymbol("weight", true);
    Blend.srcSourceOver = createBlendValueSymbol("src_sourceOver", false);
    Blend.dst = createBlendValueSymbol("dst", false);
  }

  // The unpatched fragment coordinate, when the begin hook, a framebuffer
  // read or the blending above made it.
  IROperand *Unpatched = G.module->getNamedGlobal("$unpatchedFragCoord")
                             ? getUnpatchedFragCoord()
                             : nullptr;

  // 3. The "$formal" globals hold their matrices as main starts.
  emitFormalGlobalInitializers();

  // 4. Sample-rate symbols.
  if (G.sampleMaskInSymbol) {
    // Only family 1 without sample shading gets the frequency constant. The sample ID is wanted by
    // family 1 in either case and by other families only with sample shading, and it is not
    // requested again when the symbol exists.
    if (Family == 1 && !G.sampleShading) {
      SymbolType Word = makeConstantType(EbtUint, 1);
      G.createNamedConstantVariable(NamedSampleFrequencyControl, Word, G.i32Ty,
                                    nullptr);
    }
    if (!G.sampleIndexSymbol && (Family == 1 || G.sampleShading))
      G.getSampleIDSymbol(G.symbolManager);
  }

  // 5. Deferred copies.
  if (!MarkedReferences.empty()) {
    // The marker is read before the split because it decides later whether entryInsertPoint has to
    // move. When it is set, Point is the marker itself.
    Instruction *Marker = G.entryInsertPoint;
    Instruction *Point = getStartOfMainPoint();
    if (!Point)
      mainFault("start of main without an instruction", __LINE__);
    BasicBlock *Split = Point->getParent();
    // The split moves Point and all that follows it into Second and ends Split with a branch to
    // Second, so code added to Split runs before the rest of main.
    BasicBlock *Second = Split->splitBasicBlock(Point->getIterator(), "");
    BasicBlock *Saved = G.insertBlock;
    G.setInsertBlock(Split);
    Instruction *Before = nullptr;
    if (Marker) {
      Instruction *Term = Split->getTerminator();
      // Remembers the last instruction ahead of the marker. It does not move while the copies are
      // emitted, so its successor after the loop is the first new instruction, which becomes the
      // marker.
      Before = Term ? Term->getPrevNode() : nullptr;
      if (!Before)
        mainFault("marker block without an instruction", __LINE__);
    }
    for (TAstNode *Node : MarkedReferences) {
      // The marked read leaves the source on the operand stack, and visiting the same node then
      // gives the destination. Cutting back to Depth drops anything extra, so one copy cannot
      // disturb the next.
      size_t Depth = getOperandDepth();
      emitMarkedReferenceRead(Node);
      IROperand *Source = popOperand();
      if (TAstSymbolNode *S = Node->getAsSymbol())
        visitSymbol(S, 0);
      else if (TAstBinaryNode *B = Node->getAsBinary())
        visitBinary(B);
      else
        mainFault("deferred copy of neither a symbol nor a binary node",
                  __LINE__);
      IROperand *Dest = popOperand();
      cutOperandStack(Depth);
      if (!Source || !Dest)
        mainFault("deferred copy without its operands", __LINE__);
      G.emitAssign(Dest, Source);
    }
    // If the saved block is the one that was split, its tail now lives in Second, and emission has
    // to resume there.
    G.setInsertBlock(Saved == Split ? Second : Saved);
    if (Marker)
      G.entryInsertPoint = Before->getNextNode();
  }

  // 6. Fragment coordinates.
  if (Stage == EssFragment) {
    if (Unpatched && !FragCoordOperand) {
      TSlSymbol *S =
          getSymbolTable() ? getSymbolTable()->find("gl_FragCoord") : nullptr;
      if (!S || !S->isVariable())
        mainFault("gl_FragCoord missing from the symbol table", __LINE__);
      auto *V = static_cast<TSlVariable *>(S);
      auto *Node = new TAstSymbolNode(V->getUniqueId(), V->getPlainName(),
                                      V->getType());
      // The visit is made for its side effects, since whatever it pushes is cut off again;
      // FragCoordOperand is tested once more below.
      size_t Depth = getOperandDepth();
      visitSymbol(Node, 1);
      cutOperandStack(Depth);
    }
    if (Unpatched || isFragCoordReused()) {
      Instruction *Point = getStartOfMainPoint();
      if (!Point)
        mainFault("start of main without an instruction", __LINE__);
      if (Unpatched && FragCoordOperand &&
          FragCoordOperand->info && FragCoordOperand->info->value &&
          Unpatched->info &&
          Unpatched->info->value) {
        Type *Ty = FragCoordOperand->info->storageType
                       ? FragCoordOperand->info->storageType
                       : FixedVectorType::get(G.floatTy, 4);
        // Load and store both go directly ahead of Point, in that order. Moving the marker to the
        // load makes later start-of-main code run before this copy.
        LoadInst *Load = G.createLoad(Ty, FragCoordOperand->info->value, "",
                                      Point);
        G.createStore(Load, Unpatched->info->value, Point);
        G.entryInsertPoint = Load;
      }
      BasicBlock *Split = Point->getParent();
      // Point itself has not moved, so the copy made above stays in Split and Second begins with
      // Point.
      BasicBlock *Second = Split->splitBasicBlock(Point->getIterator(), "");
      BasicBlock *Saved = G.insertBlock;
      G.setInsertBlock(Split);
      if (isFragCoordReused() && FragCoordOperand)
        G.emitFragCoord(FragCoordOperand, true, false);
      G.setInsertBlock(Saved == Split ? Second : Saved);
    }
  }

  // 7. The atomic-counter limit of the stage.
  if (Ctx && G.symbolManager) {
    // A stage that the switch does not list keeps the limit 0, so a single counter there is
    // already too many.
    int32_t Limit = 0;
    switch (Stage) {
    case EssVertex:
      Limit = Ctx->getMaxVertexAtomicCounters();
      break;
    case EssTessControl:
      Limit = Ctx->getMaxTessControlAtomicCounters();
      break;
    case EssTessEvaluation:
      Limit = Ctx->getMaxTessEvaluationAtomicCounters();
      break;
    case EssGeometry:
      Limit = Ctx->getMaxGeometryAtomicCounters();
      break;
    case EssFragment:
      Limit = Ctx->getMaxFragmentAtomicCounters();
      break;
    case EssCompute:
      Limit = Ctx->getMaxComputeAtomicCounters();
      break;
    default:
      break;
    }
    // The sum is 64 bits wide so that large arrays do not wrap it. With a limit of 8, arrays of 4
    // and 5 elements give 9 and record the link error, while a total of exactly 8 passes. A
    // negative limit counts as 0.
    uint64_t Used = 0;
    for (Symbol *S : G.symbolManager->getSymbolList(CategoryAtomicCounter))
      Used += S ? S->type.arraySize : 0;
    if (Used > uint64_t(std::max<int32_t>(Limit, 0)))
      LinkErrors.push_back(LinkErrorAtomicUnits);
  }

  // 8. The stage prologue.
  std::vector<Symbol *> Interface;
  for (uint32_t Category :
       {CategoryInput, CategoryOutput, CategoryPatchInput, CategoryPatchOutput,
        CategoryBuiltInInput, CategoryBuiltInOutput, CategorySubElementInput,
        CategorySubElementOutput})
    for (Symbol *S : G.symbolManager->getSymbolList(Category))
      Interface.push_back(S);
  // The record lives in this frame, so the pointer to it is good only until this function returns.
  // It stays null when there is no advanced blending.
  LLVMIRGen::BlendRecord Record;
  const LLVMIRGen::BlendRecord *RecordPtr = nullptr;
  if (BlendSupportMask) {
    fillBlendRecord(Blend, Record);
    RecordPtr = &Record;
  }
  bool Foveation = O.defaultExtensionsOption;
  G.emitEntryPrologue(Interface, Rotation, RecordPtr, Unpatched,
                      Foveation, false, false);
  (void)Foveation;
}

// Evaluates each matrix in a detached block and then moves the finished instructions to the very
// front of main's entry block, so that the globals are filled before the body reads them.
void Codegen::emitFormalGlobalInitializers() {
  if (FormalGlobals.empty())
    return;
  LLVMIRGen &G = *IRGenerator;
  BasicBlock *Saved = G.insertBlock;
  BasicBlock *Detached = G.createDetachedBlock("");
  G.setInsertBlock(Detached);
  for (auto &[Global, Node] : FormalGlobals) {
    size_t Depth = getOperandDepth();
    dispatch(Node);
    IROperand *Op = popOperand();
    cutOperandStack(Depth);
    // A matrix without a value is reported and skipped, and the remaining globals are still
    // initialized.
    if (!Op) {
      checkOperand(nullptr, "\"$formal\" matrix without a value");
      continue;
    }
    IRValueInfoPtr V;
    G.getOperandValue(Op, V);
    if (!V) {
      checkOperand(nullptr, "\"$formal\" matrix without a value");
      continue;
    }
    G.createArrayTemporary(Global, Global->getValueType(), nullptr, *V);
  }
  BasicBlock &Entry = MainFunction->getEntryBlock();
  // Front stays fixed while instructions are taken from the head of Detached, so they keep their
  // order: a, b, c end up as a, b, c, Front. The entry block must already hold an instruction.
  Instruction *Front = &*Entry.begin();
  while (!Detached->empty()) {
    Instruction &I = Detached->front();
    I.removeFromParent();
    I.insertBefore(Front);
  }
  // The insert block is switched back before the emptied block is deleted, so that the generator
  // does not go on pointing at freed memory.
  G.setInsertBlock(Saved);
  delete Detached;
}

IROperand *Codegen::createReservedBlendSampler() {
  LLVMIRGen &G = *IRGenerator;
  SymbolManager *SM = G.symbolManager;
  // A sampler2D.
  SymbolType ST(ReservedSamplerTypeCode, 3, false, EvqUniform, 1, 0, 0,
                nullptr, nullptr, EbtSampler2D, 0, 0, 0, 0, 4, 0, 0);
  // At least one slot is reserved, even if the type reports none.
  uint32_t Count = std::max(ST.getSlotCount(), 1u);
  uint32_t Slot = G.allocateResourceSlots(Count, false);
  Symbol *Sym = SM->createSymbol(ST, 14);
  Sym->flags |= (1u << 14) | (1u << 16) | (1u << 24);
  Sym->word5 = BlendSupportMask;
  Sym->countWord = Count;
  SM->getSymbolList(CategorySampler).push_back(Sym);
  Sym->name = "$reservedSampler4AdvancedBlending";
  // The low 20 bits hold the slot, and a fixed pattern fills the bits above: slot 5 gives
  // 0x60000005.
  Sym->locationWord = (Slot & 0xfffffu) | (0x600u << 20);
  Sym->addressWord = 0x100000u;
  Sym->setKind(14);
  IRValueInfoPtr Info;
  G.createVariable(Info, Sym->name, G.i16Ty, Sym, G.i16Ty, false, nullptr);
  IROperand *Op = G.createOperand(std::move(Info), 0, Sym);
  // Links the symbol back to its operand, so code that has only the symbol can reach the variable.
  Sym->operand = Op;
  return Op;
}

// Makes a float symbol when Scalar is set and a four-component one otherwise; of the five blend
// values only the weight is scalar. Unlike the reserved sampler, the symbol joins no symbol list
// here and gets no variable.
Symbol *Codegen::createBlendValueSymbol(StringRef Name, bool Scalar) {
  LLVMIRGen &G = *IRGenerator;
  SymbolType ST = makeConstantType(EbtFloat, Scalar ? 1 : 4);
  Symbol *Sym = G.symbolManager->createSymbol(ST, 25);
  Sym->word1 |= 1u << 1;
  Sym->name = Name.str();
  Sym->locationWord = 0x90000000u;
  Sym->addressWord = 1;
  Sym->setKind(25);
  return Sym;
}

