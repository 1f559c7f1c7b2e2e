//===- LLVMIRGenFragmentHooks.cpp - Stage hooks of the entry epilogue -----===//
//
// Output transforms that run just before an output is copied to its
// interface global: the 2x2 pre-rotation of gl_Position, the in-shader
// advanced blend of the first colour output (the equation picked at run
// time from the driver's mask, the destination fetched from the
// framebuffer), and the reorder of fragment outputs under simulated
// variable-rate shading. Also the fragment prologue of that simulation,
// which recomputes the pixel centre, the coarse fragment shape and the
// barycentric pairs through the support functions the compile driver adds
// to the source.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/TextureTables.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;

namespace {
constexpr uint32_t FindMsbUnsignedCode = 114;
constexpr unsigned BlendEquationCount = 15;

// Finds the stored type behind a pointer to a global or a stack slot. Any other value gives null,
// which the blend epilogue rejects with its assertion.
Type *variableType(Value *V) {
  if (auto *G = dyn_cast<GlobalVariable>(V))
    return G->getValueType();
  if (auto *A = dyn_cast<AllocaInst>(V))
    return A->getAllocatedType();
  return nullptr;
}

// A support function by its plain name, or as the GLSL code generator names
// it: the name, a dot and its parameter signature.
Function *findSupportFunction(Module &M, StringRef Name) {
  // The exact name wins. Otherwise the first function in module order whose name continues with a
  // dot is taken, so "calc_new_ij.abc" matches "calc_new_ij" but "calc_new_ij2" does not. The size
  // test keeps N[Name.size()] in range.
  if (Function *F = M.getFunction(Name))
    return F;
  for (Function &F : M) {
    StringRef N = F.getName();
    if (N.size() > Name.size() && N.starts_with(Name) && N[Name.size()] == '.')
      return &F;
  }
  return nullptr;
}
} // namespace

// Returns a new vector of the same type whose x and y are Matrix times the old x and y. Position
// itself is not changed, so the caller has to store the result.
Value *LLVMIRGen::emitPositionPreRotation(Value *Position, IROperand *Matrix,
                                         Instruction *InsertBefore) {
  VGPU_ASSERT(Position && Matrix && InsertBefore,
              "pre-rotation without its operands");
  auto *VT = dyn_cast<FixedVectorType>(Position->getType());
  VGPU_ASSERT(VT && VT->getNumElements() >= 2, "position is no vector");
  unsigned N = VT->getNumElements();
  auto XY = makeInfo();
  for (unsigned C = 0; C < 2; ++C)
    XY->setComponent(C, createExtractElement(Position, C, 0, InsertBefore));
  XY->componentCount = 2;
  IROperand *V = createOperand(std::move(XY), 0);

  // The matrix helper takes no insertion position, so the current block is switched to the one
  // holding InsertBefore and put back afterwards. Without the restore, later code would go on in
  // the epilogue's block.
  BasicBlock *Saved = insertBlock;
  setInsertBlock(InsertBefore->getParent());
  IROperand *Product = emitMatrixTimesVector(Matrix, V);
  IRValueInfoPtr P;
  getOperandValue(Product, P);
  setInsertBlock(Saved);

  // z and w pass through; a three-component position has no w.
  Value *Result = UndefValue::get(VT);
  // Components 0 and 1 come from the product, the rest from the old vector. With N = 4, elements 2
  // and 3 are extracted and reinserted; with N = 2 the result is the product alone.
  for (unsigned C = 0; C < N; ++C) {
    Value *E = C < 2 ? P->getComponent(C)
                     : createExtractElement(Position, C, 0, InsertBefore);
    Result = createInsertElementAt(Result, E, C, InsertBefore);
  }
  return Result;
}

// Builds the chain Head, Enabled, Dispatch, one case per equation, Tail. Each test that fails
// branches straight to Tail, so the output variable keeps its unblended value unless a case stores
// over it. words[0] to words[2] are required, while a null words[3] just means no sample number.
void LLVMIRGen::emitAdvancedBlendEpilogue(Value *OutputVariable,
                                          const BlendRecord &Blend,
                                          Instruction *InsertBefore) {
  VGPU_ASSERT(OutputVariable && InsertBefore && Blend.words[0] &&
                  Blend.words[1] && Blend.words[2],
              "advanced blend without its operands");
  Type *OutTy = variableType(OutputVariable);
  VGPU_ASSERT(OutTy && OutTy->isVectorTy(), "blended output is no vector");
  Function *F = InsertBefore->getFunction();
  BasicBlock *Head = InsertBefore->getParent();
  // The split moves InsertBefore and all that follows it into Tail and ends Head with a plain
  // branch. That branch has to go, because Head gets a conditional one instead and a block may
  // hold only one terminator.
  BasicBlock *Tail = Head->splitBasicBlock(InsertBefore->getIterator());
  BasicBlock *SavedBefore = insertBeforeBlock;

  // The highest set bit of the dynamic mask, or -1.
  Head->getTerminator()->eraseFromParent();
  setInsertBlock(Head);
  IROperand *EqOp = emitFindBit(Blend.words[0], FindMsbUnsignedCode);
  Value *Eq = EqOp->info->getComponent(0);
  // A narrower result must be sign-extended: a 16-bit -1 stays -1, whereas zero extension would
  // turn it into 65535 and the comparison below would miss the empty mask.
  if (Eq->getType() != i32Ty)
    Eq = createCast(Instruction::SExt, Eq, i32Ty);
  BasicBlock *Enabled = BasicBlock::Create(*llvmContext, "", F, Tail);
  createCondBranchIn(Head, Tail, Enabled,
                     createCompare(Instruction::ICmp, CmpInst::ICMP_EQ, Eq,
                                   getI32Constant(-1)));

  // This block is reached only when some bit was found, so Eq is a valid shift amount. Shifting by
  // -1 would give a poison value.
  setInsertBlock(Enabled);
  Value *Bit = createBinaryOp(Instruction::Shl, oneI32, Eq);
  // A static mask of 0xffff is widened to all 32 bits, so every bit passes the test. Any other
  // mask filters: with 0x6, Eq = 2 gives 4 & 6 = 4 and goes on to Dispatch, while Eq = 0 gives 1 &
  // 6 = 0 and leaves for Tail.
  uint32_t Static = Blend.staticMask == 0xffff ? ~0u : Blend.staticMask;
  Value *Declared =
      createBinaryOp(Instruction::And, getI32Constant(Static), Bit);
  BasicBlock *Dispatch = BasicBlock::Create(*llvmContext, "", F, Tail);
  createCondBranchIn(Enabled, Tail, Dispatch,
                     createCompare(Instruction::ICmp, CmpInst::ICMP_EQ,
                                   Declared, zeroI32));

  setInsertBlock(Dispatch);
  // Source and destination are both read in Dispatch, which dominates every case block, so all
  // equations share one load and one framebuffer fetch.
  Value *Src = createLoad(OutTy, OutputVariable);
  IROperand *Sample = nullptr;
  // Only the first component of the sample operand is used. Without the operand, Sample stays null
  // and sampleNumberOrZero supplies the argument of the fetch.
  if (Blend.words[3]) {
    IRValueInfoPtr S;
    getOperandValue(Blend.words[3], S);
    auto One = makeInfo();
    One->setComponent(0, S->getComponent(0));
    One->componentCount = 1;
    Sample = createOperand(std::move(One), CreatorSigned);
  }
  IROperand *Coords = emitPixelCoordinates(Blend.words[2], Blend.words[5],
                                           Blend.words[6], nullptr, true);
  bool NoRounding = compiler && compiler->options().disableArrayRounding();
  IROperand *Dst = emitTextureSample(Blend.words[1], Coords,
                                     sampleNumberOrZero(Sample), nullptr,
                                     nullptr, nullptr, false,
                                     vglc::texture::FlagSampleFetch, NoRounding,
                                     nullptr);

  createBlendModuleFunction(true, "blendModulate", 13, Blend);
  createBlendModuleFunction(false, "sourceOver", 10, Blend);
  // Set again so that the switch lands in Dispatch whatever block the two helper builders left
  // current.
  setInsertBlock(Dispatch);

  // insertBeforeBlock points at Tail only while the default and case blocks are made; the saved
  // value returns after the loop. The default block just branches to Tail, so a bit without a case
  // leaves the output as it was.
  insertBeforeBlock = Tail;
  BasicBlock *Default = createBasicBlock("");
  BranchInst::Create(Tail, Default);
  SwitchInst *Switch = createSwitch(Eq, Default, 16);
  // Only declared equations get a case. A mask of 0x6 yields cases 1 and 2, and 0xffff yields
  // cases 0 to 14, since bit 15 lies beyond the table and ends in the default block.
  for (unsigned K = 0; K < BlendEquationCount; ++K) {
    if (!(Blend.staticMask & (1u << K)))
      continue;
    BasicBlock *Case = createBasicBlock("");
    Switch->addCase(getI32Constant(K), Case);
    setInsertBlock(Case);
    Value *R = emitAdvancedBlendEquation(Src, Dst, K);
    createStore(R, OutputVariable);
    createBranch(Tail);
  }
  insertBeforeBlock = SavedBefore;
  // Code emitted after this call must continue in Tail, where InsertBefore now lives; Head already
  // ends in its conditional branch.
  setInsertBlock(Tail);
}

Function *LLVMIRGen::getSupportFunction(StringRef Name) const {
  return findSupportFunction(*module, Name);
}

// Works in stages and may stop early: it needs all three support functions, then gl_FragCoord,
// then both foveation symbols. After an early stop the shape and centre members are not set here,
// and emitOutputReorder falls back to zeros for those still null.
void LLVMIRGen::emitVRSFragmentPrologue(ArrayRef<Symbol *> Symbols,
                                        bool SuppressSampleInputs) {
  Function *Shape = getSupportFunction("get_vrs_shape");
  Function *Offset = getSupportFunction("calc_interp_offset");
  Function *NewIJ = getSupportFunction("calc_new_ij");
  // Whichever helpers exist are marked for inlining, even if the check below then gives up because
  // another one is absent.
  for (Function *F : {Shape, Offset, NewIJ})
    if (F)
      F->addFnAttr(Attribute::AlwaysInline);
  if (!Shape || !Offset || !NewIJ)
    return;
  shaderFlags |= ShaderFlagCall;

  // Returns the first symbol with the given qualifier, skipping null entries, or null if there is
  // none.
  auto Find = [&](uint32_t Qualifier) -> Symbol * {
    for (Symbol *S : Symbols)
      if (S && S->type.qualifier == Qualifier)
        return S;
    return nullptr;
  };
  Symbol *Coord = Find(39);
  if (!Coord)
    return;
  GlobalVariable *GV = module->getGlobalVariable(Coord->name, true);
  VGPU_ASSERT(GV, "gl_FragCoord without its global");
  VGPU_ASSERT(Coord->operand && Coord->operand->info &&
                  Coord->operand->info->value &&
                  Coord->operand->info->value->getType()->isPointerTy(),
              "gl_FragCoord variable is no pointer");
  // The operand's storage type takes precedence over the global's own type. At least four
  // components are needed because w is read further down.
  auto *CoordTy = dyn_cast<FixedVectorType>(
      Coord->operand->info->storageType ? Coord->operand->info->storageType
                                        : GV->getValueType());
  VGPU_ASSERT(CoordTy && CoordTy->getNumElements() >= 4,
              "gl_FragCoord variable is no pointer to a vector");

  unsigned N = CoordTy->getNumElements();
  int Precision = (Coord->flags & Symbol::FlagPrecise) ? SafeMathPrecise
                  : (Coord->flags & Symbol::FlagInvariant) ? SafeMathInvariant
                                                           : SafeMathNone;
  // The top field is a mask of the components in use: with N = 4 it is (16 - 1) << 18, or
  // 0x3C0000. The location below packs the component number and the masked address bits into the
  // upper word and the location into the lower one.
  uint32_t Format =
      LLVMModuleUpdater::getComponentFormat(N, false, false) | 152u << 8 |
      ((1u << N) - 1) << 18;
  // A system-value input with its address kind (the sample position), as
  // the generic path registers it.
  uint64_t Location = uint64_t(Coord->getComponent()) << 32 |
                      Coord->getLocation() |
                      uint64_t(Coord->addressWord & 0x1E00000u) << 32;
  // The last argument is the upper nibble of the layout byte, sign-extended: 0xF0 becomes -16,
  // then -1, and is passed as 0xFFFFFFFF.
  addSymbolInfo(GV, Location, Format, N, contract::KindSystemValueInput,
                uint32_t(Precision), uint32_t(int8_t(Coord->layoutByte) >> 4));

  // Everything inserted before this point runs in the order it is emitted. The converted
  // coordinate is stored back into the global first, because the load of Pos further down has to
  // see that value and not the raw one.
  Instruction *At = prologuePoint;
  auto *Raw = new LoadInst(CoordTy, getNamedPointer(GV), "", false, Align(4), At);
  Value *Seen = emitBuiltinInputValue(Raw, Coord, SuppressSampleInputs);
  new StoreInst(Seen, GV, At);

  Symbol *Granularity = Find(73), *MaxLength = Find(74);
  if (!Granularity || !MaxLength)
    return;
  GlobalVariable *Params = module->getGlobalVariable(
      getNamedConstantName(NcFSFoveationParameters), true);
  VGPU_ASSERT(Params, "foveation without its parameters constant");
  auto *Vec4 = FixedVectorType::get(floatTy, 4);
  auto *P = new LoadInst(Vec4, getNamedPointer(Params), "", false, Align(4), At);
  // Component 0 of the parameters constant goes to the granularity global and component 1 to the
  // maximum length, ahead of the support calls emitted below.
  for (auto [S, K] : {std::pair<Symbol *, unsigned>{Granularity, 0},
                      {MaxLength, 1}}) {
    GlobalVariable *Target = module->getGlobalVariable(S->name, true);
    VGPU_ASSERT(Target, "foveation parameter without its global");
    new StoreInst(createExtractElement(P, K, 0, At), Target, At);
  }

  auto *Pos = new LoadInst(CoordTy, GV, "", false, Align(4), At);
  vrsOldRhw = createExtractElement(Pos, 3, 0, At);
  Value *Centre = UndefValue::get(FixedVectorType::get(floatTy, 2));
  // The bits of x and y are taken as integers in sixteenths of a pixel, not as floats. Raw bits of
  // 40 become 40.0 * 0.0625 = 2.5.
  for (unsigned C = 0; C < 2; ++C) {
    Value *E = createExtractElement(Pos, C, 0, At);
    Value *I = CastInst::Create(Instruction::BitCast, E, i32Ty, "", At);
    Value *F = CastInst::Create(Instruction::SIToFP, I, floatTy, "", At);
    Value *M = BinaryOperator::CreateFMul(F, ConstantFP::get(floatTy, 0.0625),
                                          "", At);
    Centre = createInsertElementAt(Centre, M, C, At);
  }
  // Centre and shape are kept in members because emitOutputReorder passes the same two values to
  // its call in the epilogue.
  vrsPixelCenter = Centre;
  vrsFragmentShape = CallInst::Create(Shape, {Centre}, "", At);
  Value *InterpOffset =
      CallInst::Create(Offset, {vrsFragmentShape, Centre}, "", At);

  BasicBlock &Entry = currentFunction->getEntryBlock();
  // The barycentric loads need an instruction to stand before, so an empty entry block is given an
  // unused stack slot as an anchor.
  Instruction *BaryAt = Entry.empty() ? new AllocaInst(i32Ty, 0, "", &Entry)
                                      : &Entry.front();
  // Use of slot 0 or 1 is folded into slot 2, which is why the loop starts there. A mask of 0x1
  // becomes 0x5 and loads kind 0.
  if (barycentricUsage & 3)
    barycentricUsage |= 1u << 2;
  static const unsigned KindOfSlot[8] = {0, 0, 0, 2, 1, 3, 4, 5};
  SmallVector<std::pair<unsigned, IRValueInfo *>, 6> Pairs;
  for (unsigned Slot = 2; Slot < 8; ++Slot)
    if (barycentricUsage & (1u << Slot)) {
      // A fresh copy for each slot, so the shared anchor stays put whatever the call does with its
      // position argument.
      Instruction *Position = BaryAt;
      unsigned Kind = KindOfSlot[Slot];
      Pairs.push_back({Kind, loadBarycentricCoordinates(Kind, Position, false)});
    }
  for (auto &[Kind, Pair] : Pairs) {
    GlobalVariable *PairGlobal =
        module->getGlobalVariable(getBarycentricGlobalName(Kind), true);
    VGPU_ASSERT(PairGlobal, "barycentric pair without its global");
    // Even kinds pass 1 and odd kinds 0. Slot 3, for example, maps to kind 2 and passes 1, while
    // slot 4 maps to kind 1 and passes 0.
    Value *Args[] = {InterpOffset, vrsOldRhw,
                     getI32Constant(Kind % 2 == 0 ? 1 : 0), Pair->cachedVector};
    Value *New = CallInst::Create(NewIJ, Args, "", At);
    // The store is volatile, which keeps the optimiser from removing it.
    new StoreInst(New, PairGlobal, true, Align(4), At);
  }
}

// Picks the support function by precision and width, so a half vector of three calls
// reorder_output_mediump_v3 and a single float reorder_output_highp_f. The caller must use the
// returned call in place of V, as nothing is stored here.
CallInst *LLVMIRGen::emitOutputReorder(Value *V, Instruction *InsertBefore) {
  VGPU_ASSERT(V && InsertBefore, "output reorder without its value");
  Type *Scalar = V->getType()->getScalarType();
  VGPU_ASSERT(Scalar->isFloatingPointTy(), "reordered output is no float");
  unsigned N = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(V->getType()))
    N = VT->getNumElements();
  VGPU_ASSERT(N >= 1 && N <= 4, "reordered output of more than 4 components");
  static const char *const Suffix[4] = {"_f", "_v2", "_v3", "_v4"};
  std::string Name = std::string("reorder_output") +
                     (Scalar->isHalfTy() ? "_mediump" : "_highp") +
                     Suffix[N - 1];
  Function *F = getSupportFunction(Name);
  VGPU_ASSERT(F, "simulated VRS without its output reorder function");
  auto *Vec2 = FixedVectorType::get(floatTy, 2);
  Value *Shape = vrsFragmentShape ? vrsFragmentShape
                                  : Constant::getNullValue(Vec2);
  Value *Centre = vrsPixelCenter ? vrsPixelCenter
                                 : Constant::getNullValue(Vec2);
  CallInst *Call = CallInst::Create(F, {Shape, Centre, V}, "", InsertBefore);
  Call->addFnAttr(Attribute::NoUnwind);
  shaderFlags |= ShaderFlagCall;
  return Call;
}
