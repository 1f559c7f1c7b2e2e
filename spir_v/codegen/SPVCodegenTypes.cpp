//===- SPVCodegenTypes.cpp - Types and constants --------------------------===//
//
// One TypeManager record per type id with its front-end byte size, the IR
// type of each record, struct member layouts and the per-vertex block mark;
// plain constants bound as constant operands, with the values of integer
// and boolean constants kept for translation-time use.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"

#include "spir_v/codegen/SPVGrammar.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Module.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;

namespace {
constexpr uint32_t op(spv::Op O) { return uint32_t(O); }

// Scalar kind codes of the type records.
constexpr uint32_t KindNumeric = 16;
} // namespace

void SPVCodegen::recordLLVMType(uint32_t Id, Type *Ty) {
  if (Ty)
    typeManager->cacheLLVMType(Id, Ty, false);
}

// Aggregates hold values: no pointers (the IR has no pointer members
// here), functions or void.
static bool isStorableElement(const TypeRecord &T) {
  return T.kind != TypePointer && T.kind != TypeFunction && T.kind != TypeVoid;
}

// Returns 0, the failure result of the translate methods, so that a caller can report and leave in
// one statement.
int SPVCodegen::refuseElementType(uint32_t Opcode) {
  reportError(std::string("Element of a pointer, function or void type not "
                          "supported (") +
              spvgrammar::getOpcodeName(Opcode) + " at word " +
              std::to_string(currentWord) + ")");
  return 0;
}

// Ops starts at the result id and Count includes the instruction's leading word, so N is the
// number of operand words: a three-member struct has Count 5 and N 4, with its members at Ops[1]
// to Ops[3]. A result of 0 means failure. Cases that break out share the tail that builds and
// caches the IR type; void, pointers and functions return before it.
int SPVCodegen::translateType(const uint32_t *Ops, uint32_t Opcode,
                              uint32_t Count) {
  uint32_t Id = Ops[0];
  uint32_t N = Count - 1;
  const SPVDecorationRecord *Deco = getDecorations(Id);
  TypeRecord *R = nullptr;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpTypeVoid:
    // Void is entered as an empty struct record and then relabelled; the changed kind is what
    // makes isStorableElement refuse it as a member or element.
    R = &typeManager->addStruct(Id, {}, 4);
    R->kind = TypeVoid;
    recordLLVMType(Id, irGen->voidTy);
    return 1;
  case spv::Op::OpTypeForwardPointer:
    // The pointer's own declaration replaces this record.
    return 1;
  case spv::Op::OpTypeBool:
    R = &typeManager->addBool(Id);
    R->byteSize = 4;
    break;
  case spv::Op::OpTypeInt: {
    uint32_t Width = Ops[1];
    uint32_t Flags = KindNumeric | (Width == 16 ? 1u : 0u) |
                     (Width == 8 ? uint32_t(CreatorEightBit) : 0u);
    R = &typeManager->addInteger(Id, Flags, Width,
                                 Ops[2] != 0);
    R->byteSize = 4;
    break;
  }
  case spv::Op::OpTypeFloat:
    // Bit 0 marks a 16-bit float. translateScalarConstant tests it in operands[0] to decide how
    // the literal word is to be read.
    R = &typeManager->addFloat(Id, KindNumeric | (Ops[1] == 16 ? 1 : 0));
    // The declared width, read by the bit-width rules of OpBitcast.
    R->operands[1] = Ops[1];
    R->byteSize = 4;
    break;
  case spv::Op::OpTypeVector: {
    if (!getTypeRecord(Ops[1]))
      return 0;
    R = &typeManager->addVector(Id, Ops[1], Ops[2]);
    R->byteSize = 4 * Ops[2];
    break;
  }
  case spv::Op::OpTypeMatrix: {
    const TypeRecord *Column = getTypeRecordOfKind(Ops[1], TypeVector);
    if (!Column)
      return 0;
    uint32_t ColumnSize = Column->byteSize;
    R = &typeManager->addMatrix(Id, Ops[1], Ops[2]);
    // The row count is kept in the matrix record so that typed loads, stores and matrix constants
    // need not look up the column type. Four columns of three components give operands 4 and 3 and
    // a size of 4 * 12 = 48.
    R->operands[2] = Column->operands[1];
    R->byteSize = Ops[2] * ColumnSize;
    break;
  }
  case spv::Op::OpTypeImage: {
    ImageDescription I;
    I.sampledTypeId = Ops[1];
    I.dim = Ops[2];
    I.depth = Ops[3];
    I.arrayed = Ops[4];
    I.multisampled = Ops[5];
    I.sampled = Ops[6];
    I.format = Ops[7];
    // The access qualifier is optional: the leading word, the id and seven operands make 9 words,
    // so Ops[8] exists only when Count exceeds 9.
    if (Count > 9)
      I.access = Ops[8];
    R = &typeManager->addImage(Id, I);
    R->byteSize = 4;
    break;
  }
  case spv::Op::OpTypeSampler:
    R = &typeManager->addSampler(Id);
    R->byteSize = 4;
    break;
  case spv::Op::OpTypeSampledImage: {
    const TypeRecord *Image = getTypeRecordOfKind(Ops[1], TypeImage);
    if (!Image)
      return 0;
    // The image's users tell sampled images from storage ones by Sampled 1.
    if (Image->image && Image->image->sampled != 1) {
      reportError("a sampled image of an image with Sampled " +
                  std::to_string(Image->image->sampled) +
                  " is not supported (OpTypeSampledImage at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
    R = &typeManager->addSampledImage(Id, Ops[1]);
    R->byteSize = 4;
    break;
  }
  case spv::Op::OpTypeArray:
  case spv::Op::OpTypeRuntimeArray: {
    const TypeRecord *Element = getTypeRecord(Ops[1]);
    if (!Element)
      return 0;
    if (!isStorableElement(*Element))
      return refuseElementType(Opcode);
    uint32_t ElementSize = Element->byteSize;
    uint32_t Length = 0;
    if (Opcode == op(spv::Op::OpTypeArray)) {
      auto V = values.find(Ops[2]);
      ConstantInt *CI =
          V != values.end() && V->second && V->second->info
              ? dyn_cast_or_null<ConstantInt>(V->second->info->value)
              : nullptr;
      const SPVDecorationRecord *LD = getDecorations(Ops[2]);
      uint32_t SpecId = LD ? LD->specId : SPVUnset;
      auto Spec = specConstantValues.find(SpecId);
      auto Known = constantIntValues.find(Ops[2]);
      // The length counts as exact only if it is known and its id is not a specialization
      // constant, whose value may differ from the one in the module.
      if ((CI || Known != constantIntValues.end()) &&
          !specConstantIds.count(Ops[2]))
        exactLengthArrays.insert(Id);
      // The length is sought in a fixed order: the bound integer constant, the value held for its
      // specialization id, the recorded integer value, and 8 when none of them is known.
      if (CI)
        Length = uint32_t(CI->getZExtValue());
      else if (SpecId != SPVUnset && Spec != specConstantValues.end())
        Length = Spec->second;
      else if (Known != constantIntValues.end())
        Length = Known->second;
      else
        Length = 8;
      // A runtime array keeps Length 0 without reaching this test. Here a zero comes from the
      // module itself, for example from an OpConstantNull used as the length.
      if (Length == 0) {
        reportError("Invalid SPIR-V module: array length is zero (OpTypeArray "
                    "at word " +
                    std::to_string(currentWord) + ")");
        return 0;
      }
    }
    // An ArrayStride decoration takes the place of the element size: 4 floats at stride 16 take 64
    // bytes, not 16. elementOffset later divides the size by the length to get the stride back.
    uint32_t Stride = Deco && Deco->arrayStride > 0 ? uint32_t(Deco->arrayStride)
                                                    : ElementSize;
    // The 64-bit product keeps an overflow visible: 65536 elements at stride 65536 make
    // 4294967296, one more than UINT32_MAX, where 32 bits would give 0. A runtime array is sized
    // as one element.
    uint64_t Size = uint64_t(Stride) * (Length ? Length : 1);
    if (Size > UINT32_MAX) {
      reportError("Invalid SPIR-V module: type too large (" +
                  std::string(spvgrammar::getOpcodeName(Opcode)) +
                  " at word " + std::to_string(currentWord) + ")");
      return 0;
    }
    R = &typeManager->addArray(Id, Ops[1], Length);
    R->byteSize = uint32_t(Size);
    break;
  }
  case spv::Op::OpTypeStruct: {
    std::vector<StructMember> Members;
    // Members are collected before addStruct is called, so a refused member leaves no half-filled
    // record behind.
    for (uint32_t I = 1; I < N; ++I) {
      const TypeRecord *Member = getTypeRecord(Ops[I]);
      if (!Member)
        return 0;
      if (!isStorableElement(*Member))
        return refuseElementType(Opcode);
      StructMember M;
      M.typeId = Ops[I];
      // Decorations number the members from 0, while the operands start them at 1 because Ops[0]
      // is the struct's id.
      const SPVDecorationRecord *MD = Deco ? Deco->getMember(I - 1) : nullptr;
      // words: offset, matrix stride, row-major and relaxed bits.
      M.words[2] = MD && (MD->flags & DecoRelaxedPrecision) ? 2 : 0;
      Members.push_back(M);
    }
    R = &typeManager->addStruct(Id, std::move(Members), 0);
    if (Deco && (Deco->flags & DecoGLSLShared))
      R->flags |= 256;
    else if (Deco && (Deco->flags & DecoGLSLPacked))
      R->flags |= 512;
    // Has to follow addStruct, since it finds the record by id, and to precede the request for the
    // IR type below, which is handed the record with its offsets and size filled in.
    layoutStructMembers(Id);
    break;
  }
  case spv::Op::OpTypeOpaque:
  case spv::Op::OpTypeEvent:
  case spv::Op::OpTypeDeviceEvent:
  case spv::Op::OpTypeReserveId:
  case spv::Op::OpTypeQueue:
  case spv::Op::OpTypePipe:
    return reportUnsupported(Opcode);
  case spv::Op::OpTypePointer: {
    if (!getTypeRecord(Ops[2]))
      return 0;
    R = &typeManager->addPointer(Id, Ops[2], Ops[1]);
    R->byteSize = 4;
    recordLLVMType(Id, irGen->getOrCreateTypeForId(Id, false));
    return 1;
  }
  case spv::Op::OpTypeFunction: {
    // Ops[1] is the return type and the parameters run from Ops[2] to Ops[N - 1]. With Count 5, N
    // is 4 and there are two parameters.
    std::vector<uint32_t> Params(Ops + 2, Ops + N);
    for (uint32_t P : Params)
      if (!getTypeRecord(P))
        return 0;
    if (!typeManager->getRecord(Ops[1]) && !getTypeRecord(Ops[1]))
      return 0;
    R = &typeManager->addFunction(Id, Ops[1], std::move(Params));
    R->byteSize = 4;
    return 1;
  }
  default:
    return reportUnsupported(Opcode);
  }
  uint32_t Layout = R->flags & 256 ? 1 : R->flags & 512 ? 2 : 0;
  if (R->kind == TypeStruct || R->kind == TypeArray || R->kind == TypeVector ||
      R->kind == TypeMatrix || R->kind <= TypeSampledImage) {
    (void)Layout;
    Type *Ty = irGen->getLLVMTypeForTypeId(*R, false, false);
    if (!Ty)
      return reportUnsupported(Opcode);
    recordLLVMType(Id, Ty);
  }
  return 1;
}

// Changes the stored record in place, hence the const_cast. It fills the member words that
// elementOffset and memberLayout read later, sets the struct's size, and marks a block made up of
// per-vertex built-ins.
void SPVCodegen::layoutStructMembers(uint32_t StructId) {
  TypeRecord *R = const_cast<TypeRecord *>(typeManager->getRecord(StructId));
  const SPVDecorationRecord *Deco = getDecorations(StructId);
  uint64_t Total = 0;
  SmallVector<uint32_t, 4> PerVertex;
  for (uint32_t I = 0; I < R->members.size(); ++I) {
    StructMember &M = R->members[I];
    const TypeRecord *MT = typeManager->getRecord(M.typeId);
    uint32_t S = MT ? MT->byteSize : 4;
    const SPVDecorationRecord *MD = Deco ? Deco->getMember(I) : nullptr;
    // 32-bit fields: an SSBO offset may pass 64 KiB.
    uint32_t Offset = MD ? MD->offset : SPVUnset;
    uint32_t Stride = MD ? MD->matrixStride : SPVUnset;
    bool RowMajor = MD && (MD->flags & DecoRowMajor);
    M.words[0] = Offset;
    M.words[1] = Stride;
    // Bit 1, the relaxed mark set by translateType, has to survive; only the row-major bit is
    // written anew.
    M.words[2] = (M.words[2] & 2) | (RowMajor ? 1 : 0);
    // Members without an Offset add up their sizes. When the members have offsets, the last one
    // sets the end: offsets 0 and 16 with sizes 16 and 4 give 20, which is rounded to 32 below.
    if (Offset == SPVUnset)
      Total += S;
    else if (I + 1 == R->members.size())
      Total = uint64_t(Offset) + S;
    if (MD) {
      switch (spv::BuiltIn(MD->builtIn)) {
      case spv::BuiltIn::Position: PerVertex.push_back(152); break;
      case spv::BuiltIn::PointSize: PerVertex.push_back(130); break;
      case spv::BuiltIn::ClipDistance: PerVertex.push_back(150); break;
      case spv::BuiltIn::CullDistance: PerVertex.push_back(151); break;
      default: break;
      }
    }
  }
  // Rounds up to a multiple of 16 and caps the result at the largest such multiple that fits 32
  // bits, so an oversized struct does not wrap round to a small size.
  R->byteSize = uint32_t(std::min<uint64_t>((Total + 15) & ~uint64_t(15),
                                            UINT32_MAX & ~15u));
  Module &Mod = *irGen->module;
  // The counts agree only when no member lacks one of the four built-ins, so a block that mixes in
  // other members is not marked. The metadata is written once per module: a later block finds it
  // present and is skipped.
  if (PerVertex.size() == R->members.size() &&
      !Mod.getNamedMetadata("vgpu.gl.per.vertex.type")) {
    NamedMDNode *MD = Mod.getOrInsertNamedMetadata("vgpu.gl.per.vertex.type");
    for (uint32_t Code : PerVertex)
      MD->addOperand(MDNode::get(
          Mod.getContext(), {ConstantAsMetadata::get(ConstantInt::get(
                                irGen->i32Ty, Code))}));
  }
}

// ---- Constants ----

int SPVCodegen::translateConstant(const uint32_t *Ops, uint32_t Opcode,
                                  uint32_t Count) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpConstantTrue:
  case spv::Op::OpConstantFalse:
  case spv::Op::OpConstant:
    return translateScalarConstant(Ops, Opcode, Count, false);
  case spv::Op::OpConstantComposite:
    return translateConstantComposite(Ops, Opcode, Count);
  case spv::Op::OpConstantNull:
    return translateConstantNull(Ops);
  case spv::Op::OpSpecConstantTrue:
  case spv::Op::OpSpecConstantFalse:
  case spv::Op::OpSpecConstant:
    // The module gets this mark even when the constant turns out to have no decoration and is
    // translated as a plain one.
    irGen->module->getOrInsertNamedMetadata("vtarn_has_spec_const");
    return translateScalarConstant(Ops, Opcode, Count, true);
  case spv::Op::OpSpecConstantComposite:
    return translateSpecConstantComposite(Ops, Opcode, Count);
  case spv::Op::OpSpecConstantOp:
    return translateSpecConstantOp(Ops, Opcode, Count);
  default:
    // OpConstantSampler.
    return reportUnsupported(Opcode);
  }
}

int SPVCodegen::translateScalarConstant(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t, bool Specialization) {
  if (Specialization) {
    // Without any decoration the constant cannot be specialised: it is a
    // plain constant.
    if (getDecorations(Ops[1]))
      return translateSpecScalarConstant(Ops, Opcode);
    Opcode = Opcode == op(spv::Op::OpSpecConstantTrue)    ? op(spv::Op::OpConstantTrue)
             : Opcode == op(spv::Op::OpSpecConstantFalse) ? op(spv::Op::OpConstantFalse)
                                                          : op(spv::Op::OpConstant);
  }
  uint32_t TypeId, Id;
  const TypeRecord *R;
  // Moves Ops past the type and result ids: before this call Ops[1] is the result id, after it
  // Ops[0] is the first literal word. The decoration test above therefore has to come first.
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  bool Relaxed = (Flags & CreatorSixteenBit) || defaultRelaxedPrecision;
  constantSlotCounter += typeManager->getSlotCount(TypeId);
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, Relaxed);
  Constant *C = nullptr;
  if (Opcode != op(spv::Op::OpConstant)) {
    uint32_t V = Opcode == op(spv::Op::OpConstantTrue) ? 1 : 0;
    C = ConstantInt::get(Ty, V);
    constantIntValues[Id] = V;
  } else if (R->kind == TypeInteger) {
    uint32_t V = Ops[0];
    // SPIR-V sign-extends narrow signed literals to a full word, so a 16-bit -1 arrives as
    // 0xFFFFFFFF and is cut to 0xFFFF to fit the type. The map entry below keeps the uncut word.
    C = ConstantInt::get(Ty, Ty->getIntegerBitWidth() < 32
                                 ? uint64_t(V) & 0xFFFF
                                 : uint64_t(V));
    constantIntValues[Id] = V;
  } else if (R->kind == TypeFloat) {
    const TypeRecord *FT = R;
    bool Half = FT->operands[0] & 1;
    APFloat F(0.0f);
    // The literal's format is chosen before any conversion. The high half of an instruction's
    // first word is its length; the leading word, type, id and two literal words make 5, which
    // tells a 64-bit literal, low word first, from a 32-bit one.
    if (Half) {
      F = APFloat(APFloat::IEEEhalf(), APInt(16, Ops[0] & 0xFFFF));
    } else if (moduleWords && (moduleWords[currentWord] >> 16) == 5) {
      // A 64-bit literal is converted, not cut to its first word.
      uint64_t Bits = uint64_t(Ops[0]) | uint64_t(Ops[1]) << 32;
      F = APFloat(APFloat::IEEEdouble(), APInt(64, Bits));
    } else {
      F = APFloat(APFloat::IEEEsingle(), APInt(32, Ops[0]));
    }
    bool Lost;
    // The value takes the width of the IR type, so a 32-bit literal is rounded when Ty is half.
    // The recorded bits are in that final format: 1.0 is kept as 0x3C00 for half and as 0x3F800000
    // for float.
    F.convert(Ty->isHalfTy() ? APFloat::IEEEhalf() : APFloat::IEEEsingle(),
              APFloat::rmNearestTiesToEven, &Lost);
    C = ConstantFP::get(Ty->getContext(), F);
    constantFloatValues[Id] =
        uint32_t(F.bitcastToAPInt().getZExtValue() & 0xFFFFFFFFu);
  } else {
    return reportUnsupported(Opcode);
  }
  auto Info = irGen->makeInfo();
  Info->value = C;
  Info->setComponent(0, C);
  Info->componentCount = 1;
  Info->storageType = Ty;
  IROperand *Op =
      irGen->createOperand(std::move(Info), Flags | defaultRelaxedPrecision);
  Op->flags |= 0x20;
  values[Id] = Op;
  return 1;
}

int SPVCodegen::translateConstantComposite(const uint32_t *Ops,
                                           uint32_t Opcode, uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  constantSlotCounter += typeManager->getSlotCount(TypeId);
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, defaultRelaxedPrecision);
  SmallVector<Constant *, 16> Elements;
  // Count includes the leading word and the type and result ids, so the bound visits just the
  // constituents: a Count of 6 gives three.
  for (uint32_t I = 0; I + 3 < Count; ++I) {
    IROperand *E = getValue(Ops[I]);
    if (!E)
      return 0;
    auto *C = dyn_cast_or_null<Constant>(E->info->value);
    if (!C)
      return reportUnsupported(Opcode);
    Elements.push_back(C);
  }
  Constant *Value = nullptr;
  // LLVM requires constant elements to have exactly the element type, so a half constituent of a
  // float vector is reported as unsupported instead of reaching ConstantVector::get.
  auto matches = [&](Type *Want) {
    for (Constant *C : Elements)
      if (C->getType() != Want)
        return false;
    return true;
  };
  if (R->kind == TypeVector && Ty->isVectorTy() &&
      matches(Ty->getScalarType())) {
    Value = ConstantVector::get(Elements);
  } else if ((R->kind == TypeMatrix || R->kind == TypeArray) &&
             Ty->isArrayTy() && matches(Ty->getArrayElementType())) {
    Value = ConstantArray::get(cast<ArrayType>(Ty), Elements);
  } else if (R->kind == TypeStruct && Ty->isStructTy()) {
    auto *ST = cast<StructType>(Ty);
    for (unsigned I = 0; I < Elements.size(); ++I)
      if (Elements[I]->getType() != ST->getElementType(I))
        return reportUnsupported(Opcode);
    Value = ConstantStruct::get(ST, Elements);
  } else {
    return reportUnsupported(Opcode);
  }
  auto Info = irGen->makeInfo();
  Info->value = Value;
  Info->storageType = Ty;
  unsigned N = 1;
  // A vector of up to MaxValueComponents exposes each component separately; other composites are
  // held as one whole value in component 0.
  if (R->kind == TypeVector && Elements.size() <= MaxValueComponents) {
    N = Elements.size();
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, Elements[I]);
  } else {
    Info->setComponent(0, Value);
  }
  Info->componentCount = int32_t(N);
  uint32_t OpFlags = Flags | defaultRelaxedPrecision;
  // A 32-bit vector or matrix keeps full precision unless everything is
  // relaxed; a struct always does.
  if (!defaultRelaxedPrecision && R->kind != TypeArray)
    OpFlags &= ~uint32_t(CreatorSixteenBit);
  if (R->kind == TypeMatrix) {
    // vectorSize is the row count and arraySize the column count, in keeping with the IR form of a
    // matrix, an array of column vectors.
    Info->vectorSize = R->operands[2];
    Info->arraySize = R->operands[1];
  }
  IROperand *Op = irGen->createOperand(std::move(Info), OpFlags);
  Op->flags |= 0x20;
  if (R->kind == TypeMatrix)
    Op->flags |= OperandHeldByValue;
  values[Id] = Op;
  const SPVDecorationRecord *D = getDecorations(Id);
  // A constant decorated as WorkgroupSize also sets the local size: constituents 8, 8 and 1 become
  // localSize 8, 8, 1. It needs exactly three integer constants, and anything else fails the
  // translation.
  if (D && D->builtIn == int32_t(spv::BuiltIn::WorkgroupSize)) {
    if (Elements.size() != 3)
      return reportUnsupported(Opcode);
    for (unsigned I = 0; I < 3; ++I) {
      auto *CI = dyn_cast<ConstantInt>(Elements[I]);
      if (!CI)
        return reportUnsupported(Opcode);
      localSize[I] = uint32_t(CI->getZExtValue());
    }
  }
  return 1;
}

int SPVCodegen::translateConstantNull(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  const TypeRecord *R;
  readResultWithType(Ops, TypeId, Id, R);
  if (!getTypeRecord(TypeId))
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  bool Relaxed = (Flags & CreatorSixteenBit) || defaultRelaxedPrecision;
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, Relaxed);
  // LLVM has no null value for void, so a void or missing type is refused before getNullValue is
  // called.
  if (!Ty || Ty->isVoidTy())
    return reportUnsupported(op(spv::Op::OpConstantNull));
  Constant *Null = Constant::getNullValue(Ty);
  auto Info = irGen->makeInfo();
  Info->value = Null;
  Info->storageType = Ty;
  unsigned N = 1;
  // The split into components follows the one in translateConstantComposite, so that a null vector
  // can be read component by component as well.
  if (R->kind == TypeVector && R->operands[1] <= MaxValueComponents) {
    N = R->operands[1];
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, Constant::getNullValue(Ty->getScalarType()));
  } else {
    Info->setComponent(0, Null);
  }
  Info->componentCount = int32_t(N);
  if (R->kind == TypeMatrix) {
    Info->vectorSize = R->operands[2];
    Info->arraySize = R->operands[1];
  }
  // Recording the zero lets translation-time lookups by id treat a null boolean or integer like an
  // explicit false or 0.
  if (R->kind == TypeBool || R->kind == TypeInteger)
    constantIntValues[Id] = 0;
  IROperand *Op =
      irGen->createOperand(std::move(Info), Flags | defaultRelaxedPrecision);
  Op->flags |= 0x20;
  if (R->kind == TypeMatrix)
    Op->flags |= OperandHeldByValue;
  values[Id] = Op;
  return 1;
}
