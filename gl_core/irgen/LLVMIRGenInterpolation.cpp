//===- LLVMIRGenInterpolation.cpp - interpolateAt* of fragment inputs -----===//
//
// The GPU keeps per-primitive barycentric data, not interpolated inputs, so
// interpolateAtCentroid, interpolateAtSample and interpolateAtOffset rebuild
// an input from a barycentric pair through llvm.vgpu.interp.at, one call per
// component. Offsets and sample positions move the centre pair along the
// barycentric derivatives that llvm.vgpu.setup.bary.derivatives gives; that
// set-up goes to the start of the entry function once per perspective flag,
// and its values are also kept in module variables for the other functions.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/VGPU/VGPUAssert.h"
#include "llvm/VGPU/VGPUChipIDUtils.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;
namespace contract = vgpu::contract;
namespace VI = vgpu::Intrinsic;

namespace {
constexpr unsigned SetupBaryDerivativesSlot = 170;
constexpr unsigned CalcOffsetBaryCoordsSlot = 171;
constexpr unsigned RGetPosSlot = 172;
constexpr uint32_t FlagFlat = 1u << 0;
constexpr uint32_t FlagNonPerspective = 1u << 2;
constexpr uint32_t FlagCentroid = 1u << 3;
constexpr uint32_t Word1ElementInput = 1u << 7;
constexpr uint32_t InterpolateAtSampleCode = 496;
constexpr uint32_t InterpolateAtOffsetCode = 497;
constexpr uint32_t NcDSYFlipPatching = 39;
constexpr uint32_t NcFragCoordRotMat2 = 0;

// The order is fixed by the result of the set-up call: entry K names member K, with six slopes
// first and the three centre values at 6 to 8. Each name becomes the tail of a module variable, so
// entry 6 gives "$setupBaryP_i_over_w" for the perspective set-up.
const char *const DerivativeNames[9] = {
    "i_slope_dx", "j_slope_dx", "w_slope_dx", "i_slope_dy", "j_slope_dy",
    "w_slope_dy", "i_over_w",   "j_over_w",   "one_over_w"};

SymbolType floatConstantType() {
  return SymbolType(StcScalar, 3, false, 6, 1, 0, 0, nullptr, nullptr, 1, 0, 0,
                    0, 0, 4, 0, 3);
}

SymbolType mat2ConstantType() {
  return SymbolType(StcMat2, 3, false, 6, 1, 0, 0, nullptr, nullptr, 1, 0, 0, 0,
                    0, 4, 0, 3);
}

// An input that is not interpolated again: a new operand of its current
// value, in the input's width and kind.
IROperand *currentValueOf(LLVMIRGen &G, IROperand *Input) {
  IRValueInfoPtr V;
  G.getOperandValue(Input, V);
  IROperand *Op = G.createOperand(std::move(V), 0);
  // The new operand takes over the precision and signedness bits alone; other flags of the input
  // describe the input itself and not a computed value.
  Op->flags =
      Input->flags & (OperandPrecisionMask | OperandSigned | OperandUnsigned);
  return Op;
}

// A null device or a missing feature table counts as lacking the feature. The caller below negates
// the answer, so an unknown chip leaves the Y flip in place.
bool chipHasFlag(vglc::DeviceInfo *Ctx, unsigned Bit) {
  if (!Ctx)
    return false;
  const vgpu::VGPUTargetFeatures &TF = Ctx->getTargetFeatures();
  return TF.hasTable() && TF.hasFlag0(Bit);
}
} // namespace

// Before main is defined its entry block is the scratch block, which joins
// no function until then (a helper defined before main may interpolate).
// Code placed there cannot ask its block for the data layout: alignments
// come from the module's.
Instruction *LLVMIRGen::getPrologueSetupPosition() {
  BasicBlock *B = scratchBlock;
  if (!B && entryFunction && !entryFunction->empty())
    B = &entryFunction->getEntryBlock();
  VGPU_ASSERT(B, "interpolation set-up without an entry block");
  // An empty block has no instruction to insert before, so an i32 alloca is appended as an anchor.
  // In a block that has code, the first instruction is returned, and set-up placed there comes
  // ahead of what the block already holds.
  if (B->empty())
    return new AllocaInst(i32Ty, getDataLayout().getAllocaAddrSpace(), nullptr,
                          getABIAlign(i32Ty), "", B);
  return &B->front();
}

// A flat input does not vary and a centroid input already has its value at the centroid, so both
// come back unchanged. Any other input is interpolated anew with the pair of kind 2.
IROperand *LLVMIRGen::emitInterpolateAtCentroid(IROperand *Input) {
  VGPU_ASSERT(Input && Input->symbol, "interpolateAtCentroid of no input");
  Symbol *Sym = Input->symbol;
  if (Sym->flags & (FlagFlat | FlagCentroid))
    return currentValueOf(*this, Input);
  Instruction *At = getPrologueSetupPosition();
  IRValueInfo *Pair = loadBarycentricCoordinates(2, At, true);
  Value *I, *J;
  // SSA values of the entry function cannot be used in another function. While the entry function
  // is open the pair is used directly; otherwise its two halves are loaded from the module
  // variables of the same kind.
  if (entryOpen) {
    I = Pair->getComponent(0);
    J = Pair->getComponent(1);
  } else {
    I = createLoad(floatTy, barycentricVariables[2][0]);
    J = createLoad(floatTy, barycentricVariables[2][1]);
  }
  return emitInterpolateAtCoords(Input, I, J);
}

// Both operators share one path: a sample index is first turned into an X and Y offset, after
// which the slopes, the offset and the centre values go into a single call that yields the moved
// pair.
IROperand *LLVMIRGen::emitInterpolateAtSampleOffset(IROperand *Input,
                                                    IROperand *Second,
                                                    uint32_t Code) {
  VGPU_ASSERT(Input && Input->symbol && Second,
              "interpolateAt without an input or its second operand");
  VGPU_ASSERT(Code == InterpolateAtSampleCode || Code == InterpolateAtOffsetCode,
              "interpolateAt of another operator");
  Symbol *Sym = Input->symbol;
  bool InHelper = false;
  // Under simulated VRS, code inside functions with one of these three name prefixes gets no Y
  // flip, whatever the chip or the generation flags say.
  if (simulateVRS && currentFunction) {
    StringRef Name = currentFunction->getName();
    InHelper = Name.starts_with("reorder_output_") ||
               Name.starts_with("get_vrs_shape") ||
               Name.starts_with("calc_new_ij");
  }
  // Unlike the centroid case, a centroid input does not return early here, since its current value
  // is for another position than the one asked for.
  if (Sym->flags & FlagFlat)
    return currentValueOf(*this, Input);

  uint32_t ApiType = compiler ? compiler->options().apiType() : 0;
  // A missing compiler reads as API type 0, which does not rule the flip out. Bit 25 of the
  // generation flags brings it back even on a chip that has the rotation mode feature.
  bool Flip = ApiType != 1 && !InHelper &&
              (!chipHasFlag(context, vgpu::SupportRotationModeInTP) ||
               (generationFlags & (1u << 25)));
  auto FlipY = [&](IROperand *Op) {
    IROperand *Factor = createNamedConstantVariable(
        getNamedConstantSymbol(NcDSYFlipPatching, floatConstantType()));
    return scaleOffsetY(Op, Factor);
  };
  IROperand *OffsetOp = Second;
  // An explicit offset is flipped at once. A sample position is flipped further down instead,
  // because it has to be rotated first.
  if (Code == InterpolateAtOffsetCode && Flip)
    OffsetOp = FlipY(OffsetOp);

  bool Perspective = !(Sym->flags & FlagNonPerspective);
  Instruction *At = getPrologueSetupPosition();
  // The set-up call stands in the entry block, so it must be given the pair as it exists there. IC
  // and JC are replaced by loads for the current function only after that call has been made.
  IRValueInfo *Centre = loadBarycentricCoordinates(0, At, true);
  Value *IC = Centre->getComponent(0), *JC = Centre->getComponent(1);
  Value *D = setupBaryDerivatives(IC, JC, 2, Perspective, At);

  Value *V[9];
  if (entryOpen) {
    for (unsigned K = 0; K < 9; ++K)
      V[K] = createExtractValue(D, {K});
  } else {
    IC = createLoad(floatTy, barycentricVariables[0][0]);
    JC = createLoad(floatTy, barycentricVariables[0][1]);
    for (unsigned K = 0; K < 9; ++K)
      V[K] = createLoad(floatTy, baryDerivativeVariables[Perspective][K]);
  }
  Value *P, *Q, *R;
  // The last three inputs depend on the mode. With perspective they are i/w, j/w and 1/w at the
  // centre, from members 6 to 8; without it they are the plain centre pair and a zero, and those
  // three members go unused.
  if (Perspective) {
    P = V[6];
    Q = V[7];
    R = V[8];
  } else {
    P = IC;
    Q = JC;
    R = zeroF32;
  }

  Value *OX, *OY;
  if (Code == InterpolateAtOffsetCode) {
    IRValueInfoPtr O;
    getOperandValue(OffsetOp, O);
    OX = convertWidth(O->getComponent(0), floatTy);
    OY = convertWidth(O->getComponent(1), floatTy);
  } else {
    IRValueInfoPtr N;
    getOperandValue(Second, N);
    Value *Sample = N->getComponent(0);
    // The intrinsic is declared on i32, so a sample index of another integer width is
    // sign-extended to match.
    if (Sample->getType() != i32Ty)
      Sample = createCast(Instruction::SExt, Sample, i32Ty);
    auto *PosTy = FixedVectorType::get(halfTy, 4);
    Type *ArgTys[] = {i32Ty};
    auto *RGetPos = cast<Function>(
        intrinsicCache->getWithArgs(PosTy, ArgTys, 1, RGetPosSlot));
    Value *Pos = createCallInst(RGetPos, {Sample}, "", SafeMathNone);
    auto Info = makeInfo();
    // The position comes back as four halves, of which elements 0 and 1 are read. They are widened
    // to float because the offset arithmetic that follows is done in that type.
    for (unsigned C = 0; C < 2; ++C)
      Info->setComponent(
          C, createCast(Instruction::FPExt, createExtractElement(Pos, C, 0),
                        floatTy));
    Info->componentCount = 2;
    IROperand *SamplePos = createOperand(std::move(Info), 0);
    IROperand *Rotation = createMat2Variable(
        getNamedConstantSymbol(NcFragCoordRotMat2, mat2ConstantType()), true);
    // The rotation must come before the flip: the Y factor applies to the rotated position, and
    // swapping the two steps would scale a different axis whenever the matrix exchanges X and Y.
    IROperand *Moved = emitVectorTimesMatrix(SamplePos, Rotation);
    if (Flip)
      Moved = FlipY(Moved);
    IRValueInfoPtr O;
    getOperandValue(Moved, O);
    OX = convertWidth(O->getComponent(0), floatTy);
    OY = convertWidth(O->getComponent(1), floatTy);
  }

  Type *CalcArgs[12];
  // This signature has to agree with the argument list below: slopes in 0 to 5, the offset in 6
  // and 7, the centre values in 8 to 10, and the perspective flag as the single i1 in 11.
  for (unsigned K = 0; K < 11; ++K)
    CalcArgs[K] = floatTy;
  CalcArgs[11] = i1Ty;
  auto *PairTy = StructType::get(*llvmContext, {floatTy, floatTy});
  auto *Calc = cast<Function>(intrinsicCache->getWithArgs(
      PairTy, CalcArgs, 12, CalcOffsetBaryCoordsSlot));
  Value *Args[12] = {V[0], V[1], V[2], V[3], V[4], V[5],
                     OX,   OY,   P,    Q,    R,
                     ConstantInt::getBool(*llvmContext, Perspective)};
  Value *Coords = createCallInst(Calc, Args, "", SafeMathNone);
  return emitInterpolateAtCoords(Input, createExtractValue(Coords, {0}),
                                 createExtractValue(Coords, {1}));
}

// Emits the set-up call once per perspective flag and returns the same call on later requests. The
// nine results are also stored in module variables, which is where functions other than the entry
// function read them.
Value *LLVMIRGen::setupBaryDerivatives(Value *I, Value *J, unsigned Kind,
                                       bool Perspective,
                                       Instruction *InsertBefore) {
  Type *StructMembers[9];
  for (Type *&T : StructMembers)
    T = floatTy;
  auto *ResultTy = StructType::get(*llvmContext, ArrayRef<Type *>(StructMembers));
  Type *ArgTys[] = {floatTy, floatTy, floatTy, i1Ty};
  auto *Setup = cast<Function>(intrinsicCache->getWithArgs(
      ResultTy, ArgTys, 4, SetupBaryDerivativesSlot));

  // This is a reference into the cache, so the assignment after the call fills the entry for this
  // flag.
  Value *&Cached = baryDerivativeCalls[Perspective];
  // A cached perspective call counts as complete only if the slot for W exists too. If the slot is
  // missing, the code below creates it and then returns the cached call without making a second
  // one.
  if (Cached && (!Perspective || centerWSlot))
    return Cached;

  IRBuilder<> B(*llvmContext);
  placeBuilder(B, InsertBefore);
  const DataLayout &DL = getDataLayout();
  Align I32Align = DL.getABITypeAlign(i32Ty), F32Align = DL.getABITypeAlign(floatTy);
  if (Perspective && !centerWSlot) {
    centerWSlot = B.Insert(
        new AllocaInst(i32Ty, DL.getAllocaAddrSpace(), nullptr, I32Align));
    GlobalVariable *GV = moduleUpdater.getOrCreateNamedGlobal(
        "vCenterW", true, i32Ty, contract::KindInput, nullptr, false);
    vgpu::VGPUSymbolInfo Info;
    Info.value = GV;
    Info.kind = contract::KindInput;
    Info.field2 = 1;
    // The shift binds before the OR, so bit 18 is set on top of the format. It is the
    // one-component case of the mask that emitInterpolateAtCoords builds with ((1 << N) - 1) <<
    // 18.
    Info.field4 = LLVMModuleUpdater::getComponentFormat(1, false, true) |
                  1u << 18;
    // The interpolation kind sits from bit 21 upwards; the kind 2 passed by the caller above gives
    // 0x400000.
    Info.field5 = Kind << 21;
    module->getOrInsertNamedMetadata(contract::SymbolsInput)
        ->addOperand(vgpu::VGPUSymbolInfo::createMDNode(*llvmContext, Info));
    Value *W = B.CreateAlignedLoad(i32Ty, GV, I32Align);
    B.CreateAlignedStore(W, centerWSlot, I32Align);
    bool NoPatching =
        compiler && compiler->options().disableDummyNonperspectiveIJPatching();
    // Asks for the keep-alive only from family 2 up, and not when it is already done or the option
    // turns it off. A missing compiler does not turn it off, but a missing device does.
    if (!NoPatching && context && context->getFamily() >= 2 &&
        !barycentricKeepAliveDone)
      barycentricKeepAliveRequested = true;
    if (Cached)
      return Cached;
  }

  Value *W = Perspective ? B.CreateAlignedLoad(i32Ty, centerWSlot, I32Align)
                         : static_cast<Value *>(zeroI32);
  // W travels as an i32, so the cast reinterprets its bits and converts no number. Without
  // perspective the zero integer becomes 0.0f.
  W = B.CreateBitCast(W, floatTy);
  Value *Call = B.CreateCall(
      Setup, {W, I, J, ConstantInt::getBool(*llvmContext, Perspective)});
  Cached = Call;
  const char *Prefix = Perspective ? "$setupBaryP_" : "$setupBaryN_";
  for (unsigned K = 0; K < 9; ++K) {
    Value *&Var = baryDerivativeVariables[Perspective][K];
    // The variable may exist before this point, so it is created only when absent. Replacing it
    // would cut off loads already emitted from the old one.
    if (!Var)
      Var = createNamedFloatVariable(std::string(Prefix) + DerivativeNames[K]);
    B.CreateAlignedStore(B.CreateExtractValue(Call, {K}), Var, F32Align);
  }
  return Call;
}

// Last step of all three operators: finds the global that stands for the input, records it as
// interpolated, and emits one call per component with the given pair.
IROperand *LLVMIRGen::emitInterpolateAtCoords(IROperand *Input, Value *I,
                                              Value *J,
                                              IRValueInfoPtr *Slot) {
  VGPU_ASSERT(Input && Input->info && Input->symbol,
              "interpolation of no input symbol");
  Symbol *Sym = Input->symbol;
  Value *Ptr = Input->info->value;
  VGPU_ASSERT(Ptr && Ptr->getType()->isPointerTy(),
              "interpolated input is not a pointer");
  Type *Pointee = Input->info->storageType;
  // An opaque pointer does not tell its element type. The recorded storage type comes first, then
  // the value type of a global or the result type of a GEP; a pointer of another origin ends in
  // the assertion.
  if (!Pointee) {
    if (auto *G = dyn_cast<GlobalVariable>(Ptr))
      Pointee = G->getValueType();
    else if (auto *GEP = dyn_cast<GEPOperator>(Ptr))
      Pointee = GEP->getResultElementType();
  }
  VGPU_ASSERT(Pointee, "interpolated input of unknown type");
  unsigned N = 1;
  if (auto *VT = dyn_cast<FixedVectorType>(Pointee))
    N = VT->getNumElements();

  GlobalVariable *GV = module->getGlobalVariable(Sym->name, true);
  // An element input, or one without a global of its own name, is reached through a GEP into a
  // larger global. Operand 2 is the second index and must be constant. A global of the element's
  // type is then obtained under the symbol's name and described in the metadata.
  if (!GV || (Sym->word1 & Word1ElementInput)) {
    auto *GEP = dyn_cast<GEPOperator>(Ptr);
    VGPU_ASSERT(GEP && isa<GlobalVariable>(GEP->getPointerOperand()) &&
                    GEP->getNumIndices() >= 2 &&
                    isa<ConstantInt>(GEP->getOperand(2)),
                "interpolated input is no element of a global");
    GV = moduleUpdater.getOrCreateNamedGlobal(Sym->name, N == 1, Pointee,
                                              Sym->storageClass, nullptr, false);
    Type *Leaf = Pointee->getScalarType();
    bool Is16 = Leaf->isHalfTy() || Leaf == i16Ty;
    // The component mask goes in from bit 18: three components give 7 << 18, which is 0x1C0000.
    uint32_t Format = LLVMModuleUpdater::getComponentFormat(
                          N, Is16, Leaf->isIntegerTy()) |
                      ((1u << N) - 1) << 18;
    // The component fills the high half and the location the low half, so component 2 at location
    // 5 becomes 0x200000005. Widening before the shift matters, as shifting a 32-bit value by 32
    // is undefined.
    uint64_t Location = uint64_t(Sym->getComponent()) << 32 | Sym->getLocation();
    int Precision = (Sym->flags & Symbol::FlagPrecise) ? SafeMathPrecise : 0;
    addSymbolInfo(GV, Location, Format, N, contract::KindInput,
                  uint32_t(Precision), (Sym->interpolationWord >> 21) & 0xF);
  }
  // Named metadata is appended to without a check for duplicates, so an input interpolated twice
  // is listed twice.
  module->getOrInsertNamedMetadata(contract::SymbolsInterpolateAt)
      ->addOperand(MDNode::get(*llvmContext, {ValueAsMetadata::get(GV)}));

  Function *Interp = VI::getDeclaration(
      *module, VI::vgpu_interp_at,
      {VI::OverloadType::pointerTo(GV->getValueType(), GV->getAddressSpace())});
  auto Result = makeInfo();
  for (unsigned C = 0; C < N; ++C)
    Result->setComponent(C,
                         createCallInst(Interp, {getI32Constant(C), I, J, GV},
                                        "", SafeMathNone));
  Result->componentCount = int32_t(N);
  // The copy for the caller has to be made before the record is moved into the operand.
  if (Slot)
    *Slot = makeInfo(*Result);
  return createOperand(std::move(Result), 0);
}
