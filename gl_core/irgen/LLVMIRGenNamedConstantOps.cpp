//===- LLVMIRGenNamedConstantOps.cpp - Named and built-in constants -------===//
//
// The members of the driver-filled block "$NamedConstantUBO", laid out in
// the order of their first use; the rotation matrix built from one of them;
// the fragment values computed from hardware queries (sample position,
// helper invocation, the rgetinfo component); the gl_Max constants from the
// context's limits; gl_WorkGroupSize with its specialisation constants.
//
//===----------------------------------------------------------------------===//
#include "gl_core/irgen/LLVMIRGen.h"

#include "gl_core/irgen/NamedConstants.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/SymbolManager.h"

#include "intrinsics/IntrinsicCache.h"
#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IRMeta/VGPUIRContract.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <algorithm>

using namespace llvm;
namespace VI = vgpu::Intrinsic;
namespace contract = vgpu::contract;

namespace {
constexpr uint32_t NamedConstantBlockKind = 14;
constexpr uint32_t FragCoordRotMat2 = 0;
// The word of the first stage block that recordStageValue fills, and the
// usage bit that says it is set.
constexpr unsigned StageValueWord = 39;
constexpr uint32_t StageValueBit = 1u << 13;

using LimitGetter = int32_t (vglc::DeviceInfo::*)() const;
struct BuiltInConstantRow {
  unsigned Code;
  LimitGetter Getter;
};
using C = vglc::DeviceInfo;
// Codes 130 and 131 read three values and are handled apart.
constexpr BuiltInConstantRow BuiltInConstants[] = {
    {104, &C::getMaxSamples},
    {105, &C::getMaxVertexAttribs},
    {106, &C::getMaxVertexUniformVectors},
    {107, &C::getMaxVertexOutputVectors},
    {108, &C::getMaxFragmentInputVectors},
    {109, &C::getMaxVertexTextureImageUnits},
    {110, &C::getMaxCombinedTextureImageUnits},
    {111, &C::getMaxFragmentTextureImageUnits},
    {112, &C::getMaxFragmentUniformVectors},
    {113, &C::getMaxDrawBuffers},
    {114, &C::getMaxDualSourceDrawBuffersEXT},
    {115, &C::getMinProgramTexelOffset},
    {116, &C::getMaxProgramTexelOffset},
    {117, &C::getMaxImageUnits},
    {118, &C::getMaxVertexImageUniforms},
    {119, &C::getMaxFragmentImageUniforms},
    {120, &C::getMaxCombinedImageUniforms},
    {121, &C::getMaxCombinedShaderOutputResources},
    {122, &C::getMaxComputeAtomicCounters},
    {123, &C::getMaxVertexAtomicCounters},
    {124, &C::getMaxTessControlAtomicCounters},
    {125, &C::getMaxTessEvaluationAtomicCounters},
    {126, &C::getMaxGeometryAtomicCounters},
    {127, &C::getMaxFragmentAtomicCounters},
    {128, &C::getMaxCombinedAtomicCounters},
    {129, &C::getMaxAtomicCounterBindings},
    {132, &C::getMaxComputeUniformComponents},
    {133, &C::getMaxComputeTextureImageUnits},
    {134, &C::getMaxComputeImageUniforms},
    {135, &C::getMaxComputeAtomicCounterBuffers},
    {136, &C::getMaxVertexAtomicCounterBuffers},
    {137, &C::getMaxFragmentAtomicCounterBuffers},
    {138, &C::getMaxTessControlAtomicCounterBuffers},
    {139, &C::getMaxTessEvaluationAtomicCounterBuffers},
    {140, &C::getMaxCombinedAtomicCounterBuffers},
    {141, &C::getMaxAtomicCounterBufferSize},
    {142, &C::getMaxGeometryInputComponents},
    {143, &C::getMaxGeometryOutputComponents},
    {144, &C::getMaxGeometryImageUniforms},
    {145, &C::getMaxGeometryTextureImageUnits},
    {146, &C::getMaxGeometryOutputVertices},
    {147, &C::getMaxGeometryTotalOutputComponents},
    {148, &C::getMaxGeometryUniformComponents},
    {149, &C::getMaxGeometryAtomicCounterBuffers},
    {150, &C::getMaxTessControlInputComponents},
    {151, &C::getMaxTessControlOutputComponents},
    {152, &C::getMaxTessControlTextureImageUnits},
    {153, &C::getMaxTessControlUniformComponents},
    {154, &C::getMaxTessControlTotalOutputComponents},
    {155, &C::getMaxTessEvaluationInputComponents},
    {156, &C::getMaxTessEvaluationOutputComponents},
    {157, &C::getMaxTessEvaluationTextureImageUnits},
    {158, &C::getMaxTessEvaluationUniformComponents},
    {159, &C::getMaxTessControlImageUniforms},
    {160, &C::getMaxTessEvaluationImageUniforms},
    {161, &C::getMaxTessPatchComponents},
    {162, &C::getMaxPatchVertices},
    {163, &C::getMaxTessGenLevel},
};
constexpr unsigned MaxSamplesCode = 104;
constexpr unsigned WorkGroupCountCode = 130;
constexpr unsigned WorkGroupSizeCode = 131;
} // namespace

Symbol *LLVMIRGen::getNamedConstantSymbol(uint32_t Index,
                                          const SymbolType &Type) {
  if (Index >= NumNamedConstants)
    VGPU_UNREACHABLE("named constant without a name");
  if (Index < namedConstantSymbols.size() && namedConstantSymbols[Index]) {
    Symbol *Known = namedConstantSymbols[Index];
    VGPU_ASSERT(Known->type.typeCode == Type.typeCode &&
                    Known->type.getPrecision() == Type.getPrecision(),
                "named constant requested with another type");
    return Known;
  }
  VGPU_ASSERT(symbolManager, "named constant without a symbol manager");
  if (Index >= namedConstantSymbols.size())
    namedConstantSymbols.resize(Index + 1, nullptr);
  Symbol *Block = getOrCreateNamedSymbol(contract::NamedConstantBlockName, nullptr,
                                         NamedConstantBlockKind, nullptr);
  Symbol *Sym = symbolManager->createSymbol(Type, contract::KindConstant);
  Sym->name = getNamedConstantName(Index);
  Sym->parentBlock = Block;
  Sym->declaringSymbol = Block;
  Sym->constantIndex = int32_t(Index);
  Sym->countWord = 1;

  uint32_t &Words = symbolManager->namedConstantWords;
  uint32_t AlignWords = std::max(Type.getBaseAlignment() / 4, 1u);
  if (Words % AlignWords)
    Words += AlignWords - Words % AlignWords;
  Sym->blockOffset = int32_t(4 * Words);
  Words += Type.getSizeInBytes() / 4;
  Block->type.arraySize = Words;

  symbolManager->getSymbolList(CategoryNamedConstant).push_back(Sym);
  namedConstantSymbols[Index] = Sym;
  return Sym;
}

IROperand *LLVMIRGen::createMat2Variable(Symbol *Sym, bool Negate) {
  VGPU_ASSERT(Sym && Sym->type.isMatrix(), "mat2 variable of a non-matrix");
  auto *ColumnTy = FixedVectorType::get(floatTy, 2);
  auto *MatrixTy = ArrayType::get(ColumnTy, 2);
  Constant *Column0[] = {oneF32, zeroF32};
  Constant *Column1[] = {zeroF32, negOneF32};
  Constant *Columns[] = {ConstantVector::get(Column0),
                         ConstantVector::get(Column1)};
  Constant *Init = ConstantArray::get(MatrixTy, Columns);
  IRValueInfoPtr Storage;
  createVariable(Storage, Sym->name, floatTy, Sym, MatrixTy, true, Init);
  Storage->vectorSize = 2;
  Storage->arraySize = 2;
  IROperand *Var = createOperand(std::move(Storage), 0, Sym);
  Var->flags |= OperandHeldByValue;
  Sym->operand = Var;

  Value *Flat[MaxValueComponents] = {};
  flattenOperandComponents(*Var, Flat);
  if (Negate)
    for (unsigned Column = 0; Column < 2; ++Column) {
      auto *Neg = UnaryOperator::CreateFNeg(Flat[Column * 2 + 1]);
      insertInstruction(Neg, nullptr, SafeMathNone);
      applyOperatorFastMath(Neg);
      Flat[Column * 2 + 1] = Neg;
    }
  Value *Table[4][4] = {};
  for (unsigned Column = 0; Column < 2; ++Column)
    for (unsigned Row = 0; Row < 2; ++Row)
      Table[Column][Row] = Flat[Column * 2 + Row];
  return createMatrixOperand(Table, 2, 2, 0);
}

IROperand *LLVMIRGen::emitSamplePosition(bool Sixteen) {
  VGPU_ASSERT(sampleIndexSymbol && sampleIndexSymbol->operand,
              "sample position without the sample index input");
  IRValueInfoPtr Index;
  getOperandValue(sampleIndexSymbol->operand, Index);
  Value *I = Index->getComponent(0);
  if (!I || !I->getType()->isIntegerTy())
    VGPU_UNREACHABLE("sample index is not an integer");
  if (I->getType() != i32Ty)
    I = createCast(Instruction::SExt, I, i32Ty);
  Function *GetPos = VI::getDeclaration(*module, VI::vgpu_rgetpos);
  CallInst *Pos = createCallInst(GetPos, {I}, "", SafeMathNone);
  auto PosInfo = makeInfo();
  PosInfo->setComponent(0, createExtractElement(Pos, 0, 0));
  PosInfo->setComponent(1, createExtractElement(Pos, 1, 0));
  PosInfo->componentCount = 2;
  IROperand *Position =
      createOperandWithMode(std::move(PosInfo), PrecisionMode::Half, false,
                            false);

  SymbolType Mat2(StcMat2, 3, false, 6, 1, 0, 0, nullptr, nullptr, EbtFloat,
                  0, 0, 0, MatrixColumnMajor, 4, 0, 0);
  IROperand *Rotation = createMat2Variable(
      getNamedConstantSymbol(FragCoordRotMat2, Mat2), true);
  IROperand *P = emitVectorTimesMatrix(Position, Rotation);

  Constant *HalfPixel = getFPConstant(floatTy, 0.5);
  Value *Values[2];
  for (unsigned C = 0; C < 2; ++C)
    Values[C] = createBinaryOp(Instruction::FAdd, P->info->getComponent(C),
                               HalfPixel);
  if (Sixteen)
    convertValueList(Values, 2, true, false, nullptr);
  auto Result = makeInfo();
  Result->setComponent(0, Values[0]);
  Result->setComponent(1, Values[1]);
  Result->componentCount = 2;
  combineComponents(*Result, nullptr, true);
  return createOperandWithFlags(std::move(Result), Sixteen, false, false);
}

IROperand *LLVMIRGen::emitHelperInvocation(Symbol *SampleIndex,
                                           Symbol *SampleMask, bool Sixteen) {
  VGPU_ASSERT(SampleIndex && SampleIndex->operand && SampleMask &&
                  SampleMask->operand,
              "helper invocation without the sample inputs");
  IRValueInfoPtr Index;
  getOperandValue(SampleIndex->operand, Index);
  Value *I = Index->getComponent(0);
  if (!isa_and_nonnull<Instruction>(I))
    VGPU_UNREACHABLE("sample index not loaded as an instruction");
  const IRValueInfo &Mask = *SampleMask->operand->info;
  auto *MaskTy = dyn_cast_or_null<ArrayType>(Mask.storageType);
  if (!Mask.value || !MaskTy)
    VGPU_UNREACHABLE("sample mask is not an array in memory");
  Value *Word0 = createLoad(MaskTy->getElementType(),
                            createElementPointerAt(MaskTy, Mask.value, 0));
  if (Word0->getType() != i32Ty)
    Word0 = createCast(Instruction::ZExt, Word0, i32Ty);
  if (I->getType() != i32Ty)
    I = createCast(Instruction::SExt, I, i32Ty);
  Value *Bit = createBinaryOp(Instruction::Shl, oneI32, I);
  Value *Covered = createBinaryOp(Instruction::And, Word0, Bit);
  auto Result = makeInfo();
  Result->setComponent(0, convertToBool(Covered, true));
  Result->componentCount = 1;
  return createOperandWithFlags(std::move(Result), Sixteen, true, false);
}

IROperand *LLVMIRGen::emitRGetInfoComponent(Instruction *InsertBefore) {
  Function *GetInfo = VI::getDeclaration(*module, VI::vgpu_rgetinfo);
  CallInst *Info = createCall0(GetInfo, "", SafeMathNone, InsertBefore);
  auto Result = makeInfo();
  Result->setComponent(0, createExtractElement(Info, 3, 0, InsertBefore));
  Result->componentCount = 1;
  return createOperandWithMode(std::move(Result), PrecisionMode::Half, true,
                               false);
}

IROperand *LLVMIRGen::emitBuiltInConstant(unsigned Code, bool Sixteen) {
  VGPU_ASSERT(context, "built-in constant without a context");
  if (Code == MaxSamplesCode)
    Sixteen = true;
  IntegerType *Ty = Sixteen ? i16Ty : i32Ty;
  auto Result = makeInfo();
  if (Code == WorkGroupCountCode || Code == WorkGroupSizeCode) {
    uint32_t Values[3] = {};
    if (Code == WorkGroupCountCode)
      context->getMaxComputeWorkGroupCount(Values);
    else
      context->getMaxComputeWorkGroupSize(Values);
    for (unsigned I = 0; I < 3; ++I)
      Result->setComponent(I, ConstantInt::get(Ty, Values[I]));
    Result->componentCount = 3;
  } else {
    int32_t Limit = 0;
    for (const BuiltInConstantRow &Row : BuiltInConstants)
      if (Row.Code == Code)
        Limit = (context->*Row.Getter)();
    Result->setComponent(0, ConstantInt::get(Ty, uint64_t(int64_t(Limit)),
                                             /*IsSigned=*/true));
    Result->componentCount = 1;
  }
  return createOperandWithFlags(std::move(Result), Sixteen, true, false);
}

IROperand *LLVMIRGen::emitWorkGroupSize(bool Sixteen) {
  VGPU_ASSERT(computeRecord, "gl_WorkGroupSize outside a compute shader");
  IntegerType *Ty = Sixteen ? i16Ty : i32Ty;
  auto Result = makeInfo();
  for (unsigned D = 0; D < 3; ++D) {
    Constant *Size = ConstantInt::get(Ty, computeRecord->localSize[D]);
    Value *V = Size;
    int32_t Id = computeRecord->localSizeSpecIds[D];
    if (Id != -1) {
      localSizeUsesSpecConstants = true;
      V = createSpecialConstantCall(uint32_t(Id), VI::vgpu_get_special_const_int,
                                    Size, nullptr);
    }
    Result->setComponent(D, V);
  }
  Result->componentCount = 3;
  workGroupSizeOperand =
      createOperandWithFlags(std::move(Result), Sixteen, false, true);
  return workGroupSizeOperand;
}

CallInst *LLVMIRGen::createSpecialConstantCall(uint32_t SpecId,
                                               unsigned Intrinsic,
                                               Constant *Default,
                                               Instruction *InsertBefore) {
  VGPU_ASSERT(Default, "specialisation constant without a default");
  module->getOrInsertNamedMetadata(contract::HasSpecConst);
  Type *Ty = Default->getType();
  Function *F = VI::getDeclaration(*module, Intrinsic, {Ty, Ty});
  Value *Args[] = {getI32Constant(SpecId), Default};
  CallInst *Call =
      InsertBefore ? createCallBefore(F, Args, InsertBefore->getParent(),
                                      InsertBefore, "", SafeMathNone)
                   : createCallInst(F, Args, "", SafeMathNone);
  Call->addFnAttr(Attribute::NoUnwind);
  return Call;
}

void LLVMIRGen::recordStageValue(uint32_t Value) {
  dxMetaInfo[StageValueWord] = Value;
  dxMetaInfo[contract::DXMetaInfoUsageWord] |= StageValueBit;
}
