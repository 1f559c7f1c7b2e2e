//===- SPVCodegenValues.cpp - Value emitters and ALU instruction groups ---===//
//
// The emitters that both the instruction handlers and the constant
// operations call (two-operand arithmetic with constant folding,
// comparisons, logical and/or, select, shuffle, composite extract and
// insert, bitcast), the precision rules they share, and the handlers of the
// conversion, composite, arithmetic, bit, relational and derivative groups.
//
// Operands that carry the constant mark (OperandRelaxed) take the precision
// of their surroundings; the relaxation rules below bring the operands of a
// relaxed result to 16 bits before the emitter runs.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVGrammar.h"
#include "spir_v/codegen/SPVOperandFlags.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "spir_v/codegen/SPVGrammar.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <spirv/unified1/spirv.hpp11>

#include <cstring>
#include <iterator>

using namespace llvm;

namespace {

using namespace spvflags;

// The type id that the literal Indexes reach in a composite of type
// TypeId; ~0u when one of them leaves the type.
uint32_t indexedTypeId(TypeManager &TM, uint32_t TypeId, const uint32_t *Index,
                       uint32_t N) {
  // Each turn steps one level down and replaces TypeId by the id of the part reached, so an empty
  // index list returns the starting type. Both callers compare the answer with a declared type id,
  // and the ~0u of a failed walk serves there as an id that does not match.
  for (uint32_t I = 0; I < N; ++I) {
    const TypeRecord *R = TM.getRecord(TypeId);
    if (!R)
      return ~0u;
    switch (R->kind) {
    case TypeStruct:
      if (Index[I] >= R->members.size())
        return ~0u;
      TypeId = R->members[Index[I]].typeId;
      break;
    // The index is not compared with the array's length here. emitCompositeExtract repeats the
    // walk with that test, and emitCompositeInsert depends on LLVM's getIndexedType giving null
    // for an element that the aggregate type does not have.
    case TypeArray:
      TypeId = R->operands[0];
      break;
    // Both records keep the element's type id in operands[0] and the count in operands[1]. For a
    // matrix the element is the column vector, so the indexes {1, 2} first select column 1 and
    // then its component 2.
    case TypeVector:
    case TypeMatrix:
      if (Index[I] >= R->operands[1])
        return ~0u;
      TypeId = R->operands[0];
      break;
    default:
      // Scalars and other kinds have no parts, so one index too many ends here.
      return ~0u;
    }
  }
  return TypeId;
}

// The precision field of result flags (scalar-kind flags).
int resultPrecision(uint32_t Flags) {
  // The result is 0 for full width, -1 for sixteen bits and -2 for eight. The eight-bit flag is
  // tested first and therefore wins when both flags are set.
  if (Flags & CreatorEightBit)
    return -2;
  return Flags & CreatorSixteenBit ? -1 : 0;
}

// Float results carry neither flag. A boolean that emitLogicalBinary creates carries
// CreatorSigned, so this test alone does not tell integers from such booleans.
bool integerFlags(uint32_t Flags) {
  return Flags & (CreatorSigned | CreatorUnsigned);
}

// 32-bit wrapping folds of the two-operand integer instructions.
bool foldInteger(uint32_t Opcode, uint32_t A, uint32_t B, uint32_t &R) {
  // Signed views of the same 32 bits. D and SD put 1 in place of a zero divisor, because a
  // division by zero here would be undefined in the compiler itself; 7 / 0 thus folds to 7 and 7 %
  // 0 to 0.
  int32_t SA = int32_t(A), SB = int32_t(B);
  uint32_t D = B ? B : 1;
  int32_t SD = SB ? SB : 1;
  auto sdiv = [&]() -> uint32_t {
    // A quotient by -1 is the negation, which wraps for INT_MIN.
    return SD == -1 ? 0u - A : uint32_t(SA / SD);
  };
  // INT_MIN % -1 is undefined in C++, although the mathematical remainder is 0, so a divisor of -1
  // is answered without dividing.
  auto srem = [&]() -> uint32_t { return SD == -1 ? 0 : uint32_t(SA % SD); };
  switch (spv::Op(Opcode)) {
  case spv::Op::OpIAdd: R = A + B; return true;
  case spv::Op::OpISub: R = A - B; return true;
  case spv::Op::OpIMul: R = A * B; return true;
  case spv::Op::OpUDiv: R = A / D; return true;
  case spv::Op::OpSDiv: R = sdiv(); return true;
  case spv::Op::OpUMod: R = A % D; return true;
  case spv::Op::OpSRem: R = srem(); return true;
  // With -7 and 3, srem gives -1, whose sign differs from the divisor's, so 3 is added and the
  // result is 2. With 7 and -3 the remainder 1 becomes -2. A remainder of 0 stays 0, whatever the
  // signs.
  case spv::Op::OpSMod: {
    // The remainder takes the divisor's sign.
    uint32_t M = srem();
    if (M && ((int32_t(M) < 0) != (SD < 0)))
      M += uint32_t(SD);
    R = M;
    return true;
  }
  // C++ leaves a shift of a 32-bit value by 32 or more undefined, so such amounts are answered
  // separately: 0 for the two logical shifts, copies of the sign bit for the arithmetic one.
  case spv::Op::OpShiftRightLogical: R = B >= 32 ? 0 : A >> B; return true;
  case spv::Op::OpShiftRightArithmetic:
    // A negative value is shifted through its complement, which brings ones in from the left
    // without shifting a signed number. For -8 by 1, the complement is 7, shifted 3, complemented
    // again -4.
    R = B >= 32 ? (SA < 0 ? ~0u : 0u)
                : uint32_t(SA < 0 ? ~(~A >> B) : A >> B);
    return true;
  case spv::Op::OpShiftLeftLogical: R = B >= 32 ? 0 : A << B; return true;
  case spv::Op::OpBitwiseOr: R = A | B; return true;
  case spv::Op::OpBitwiseXor: R = A ^ B; return true;
  case spv::Op::OpBitwiseAnd: R = A & B; return true;
  // R stays unset here, so a caller must read it only after a true return.
  default: return false;
  }
}

} // namespace

// ---- Lookups and precision rules ----

IROperand *SPVCodegen::findOperand(uint32_t Id, bool Mark) {
  // A symbol that has an operand takes precedence over a plain value bound to the same id. Mark
  // changes the symbol's flags and has no effect on an id found in values. Null means that neither
  // table has something usable, including a value whose info is missing.
  auto S = symbols.find(Id);
  if (S != symbols.end() && S->second && S->second->operand) {
    if (Mark)
      S->second->flags |= 0x01004000u;
    return S->second->operand;
  }
  auto It = values.find(Id);
  if (It != values.end() && It->second && It->second->info)
    return It->second;
  return nullptr;
}

// Looks through a matrix to its column vector and through a vector to its component, so a 4x4
// float matrix is judged by its float. Kinds other than integer and float, such as booleans and
// pointers, give 0, as does a missing record.
int SPVCodegen::is32BitNumericType(const TypeRecord &R) const {
  const TypeRecord *T = &R;
  if (T->kind == TypeMatrix)
    T = typeManager->getRecord(T->operands[0]);
  if (T && T->kind == TypeVector)
    T = typeManager->getRecord(T->operands[0]);
  if (!T)
    return 0;
  if (T->kind == TypeInteger)
    return T->operands[1] == 32;
  if (T->kind == TypeFloat)
    return !(T->operands[0] & 1) && T->operands[1] != 16;
  return 0;
}

// Picks the precision at which a conversion or bitcast runs, from the precision the operand is
// held at and the one the result flags ask for. The answer is in precisionOf's scale: 0 full, -1
// sixteen bits, -2 eight bits.
int SPVCodegen::chooseOperandPrecision(uint32_t OperandId, IROperand *Operand,
                                       uint32_t ResultFlags,
                                       const TypeRecord &Result,
                                       bool Bitcast) {
  int R = resultPrecision(ResultFlags);
  int P = precisionOf(Operand);
  if (P != -1) {
    // A bitcast keeps the bit pattern, so a full-width operand is not narrowed merely because its
    // 32-bit result is relaxed. A 32-bit float cast to a relaxed 32-bit integer has R = -1 and P =
    // 0, and stays at 0.
    if (R == -1 && P == 0 && Bitcast && is32BitNumericType(Result))
      return 0;
    return R;
  }
  if (R != 0)
    return R;
  // From here the operand is held at sixteen bits and the result is full. If the operand's
  // declared type is 32 bits wide, or its id is relaxed, a conversion stays at -1. A type that
  // really has 16 bits reaches the last return and is widened to 0. A bitcast takes 0 in both
  // cases.
  const TypeRecord *T = idTypes.lookup(OperandId);
  if (isRelaxed(OperandId) || (T && is32BitNumericType(*T)))
    return Bitcast ? 0 : -1;
  return 0;
}

// A and B are references and may be replaced by converted operands, so callers must take whatever
// depends on the original precision before this call. The ids are still needed beside the
// operands, because the relaxed decoration belongs to an id.
void SPVCodegen::relaxOperandPair(IROperand *&A, IROperand *&B, uint32_t AId,
                                  uint32_t BId, uint32_t ResultId) {
  // In SPIR-V's numbering the execution models below 4 are vertex, the two tessellation stages and
  // geometry. Operands keep their precision there.
  if (executionModel < 4)
    return;
  auto both = [&]() {
    A = irGen->convertOperandPrecision(A, -1, 0);
    B = irGen->convertOperandPrecision(B, -1, 0);
  };
  // For a relaxed result, two full-width constants are both narrowed. A constant beside a
  // non-constant is left alone, since it takes its precision from its surroundings. Two
  // non-constants are touched when their precisions differ: with A at -1 and B at 0, B goes down
  // to -1. Two full-width non-constants stay full.
  if (isRelaxed(ResultId)) {
    if (marked(A)) {
      if (marked(B) && precisionOf(A) == 0 && precisionOf(B) == 0)
        both();
    } else if (!marked(B) && precisionOf(A) != precisionOf(B)) {
      if (precisionOf(A) != 0)
        B = irGen->convertOperandPrecision(B, -1, 0);
      else
        A = irGen->convertOperandPrecision(A, -1, 0);
    }
    return;
  }
  // The result itself is not relaxed here. Two constants are narrowed together as soon as one of
  // their ids is relaxed, so that they still meet at one width.
  if (marked(A) && marked(B) && (isRelaxed(AId) || isRelaxed(BId)))
    both();
}

// ---- Two-operand arithmetic ----

bool SPVCodegen::arithmeticOperandsFit(uint32_t Opcode, uint32_t TypeId,
                                       const uint32_t *Ids, unsigned N) {
  // Reduces a type to its component and sets Count to the number of components. A scalar passes
  // through with a count of 1, and so does a matrix or struct, which is why the matrix cases below
  // work on the full record R instead of RC. A null record stays null.
  auto componentOf = [&](const TypeRecord *T, uint32_t &Count) {
    Count = 1;
    if (T && T->kind == TypeVector) {
      Count = T->operands[1];
      return typeManager->getRecord(T->operands[0]);
    }
    return T;
  };
  using O = spv::Op;
  // These opcodes are settled first, because their result is a struct and the component tests
  // below would see neither an integer nor a float in it.
  if (O(Opcode) == O::OpIAddCarry || O(Opcode) == O::OpISubBorrow ||
      O(Opcode) == O::OpUMulExtended || O(Opcode) == O::OpSMulExtended) {
    // A struct of two members of the operands' integer type.
    const TypeRecord *R = typeManager->getRecord(TypeId);
    if (!R || R->kind != TypeStruct || R->members.size() != 2 ||
        R->members[0].typeId != R->members[1].typeId)
      return false;
    uint32_t C;
    const TypeRecord *M =
        componentOf(typeManager->getRecord(R->members[0].typeId), C);
    if (!M || M->kind != TypeInteger)
      return false;
    for (unsigned I = 0; I < N; ++I)
      if (idTypeIds.lookup(Ids[I]) != R->members[0].typeId)
        return false;
    return true;
  }
  uint32_t Count;
  const TypeRecord *RC = componentOf(typeManager->getRecord(TypeId), Count);
  if (!RC)
    return false;
  switch (O(Opcode)) {
  case O::OpFAdd: case O::OpFSub: case O::OpFMul: case O::OpFDiv:
  case O::OpFRem: case O::OpFMod: case O::OpFNegate:
  // The operands must have exactly the result's type id. SPIR-V forbids declaring the same
  // non-aggregate type twice, so equal ids and equal types amount to the same thing for these
  // scalars and vectors.
  case O::OpUDiv: case O::OpUMod: {
    bool Float = O(Opcode) != O::OpUDiv && O(Opcode) != O::OpUMod;
    if (RC->kind != (Float ? TypeFloat : TypeInteger))
      return false;
    for (unsigned I = 0; I < N; ++I)
      if (idTypeIds.lookup(Ids[I]) != TypeId)
        return false;
    return true;
  }
  case O::OpIAdd: case O::OpISub: case O::OpIMul: case O::OpSDiv:
  case O::OpSRem: case O::OpSMod: case O::OpSNegate:
    // Signedness may differ, the shape and width may not.
    if (RC->kind != TypeInteger)
      return false;
    for (unsigned I = 0; I < N; ++I) {
      uint32_t C;
      const TypeRecord *T = componentOf(idTypes.lookup(Ids[I]), C);
      if (!T || T->kind != TypeInteger || C != Count ||
          T->operands[1] != RC->operands[1])
        return false;
    }
    return true;
  // Count > 1 makes sure that the result is a vector. The scalar operand is matched by comparing
  // its type record's address with that of the component record.
  case O::OpVectorTimesScalar:
    return N == 2 && RC->kind == TypeFloat && Count > 1 &&
           idTypeIds.lookup(Ids[0]) == TypeId &&
           idTypes.lookup(Ids[1]) == RC;
  default:
    break;
  }
  // The bit group: integers throughout. Components counts by Components,
  // the width too by Width.
  auto integers = [&](unsigned From, unsigned To, uint32_t Components,
                      bool Width) {
    // The range stops at N, so operands that the instruction does not have are skipped and not
    // refused. Where a case needs a certain number of operands, it or its caller tests N
    // separately, as translateBitInstruction does for the bit field opcodes.
    for (unsigned I = From; I < To && I < N; ++I) {
      uint32_t C;
      const TypeRecord *T = componentOf(idTypes.lookup(Ids[I]), C);
      if (!T || T->kind != TypeInteger || C != Components ||
          (Width && T->operands[1] != RC->operands[1]))
        return false;
    }
    return true;
  };
  auto ofResultType = [&](unsigned From, unsigned To) {
    for (unsigned I = From; I < To && I < N; ++I)
      if (idTypeIds.lookup(Ids[I]) != TypeId)
        return false;
    return true;
  };
  // Numbers of a kind in the result's component count.
  auto numbers = [&](uint32_t Id, uint32_t Kind) {
    uint32_t C;
    const TypeRecord *T = componentOf(idTypes.lookup(Id), C);
    return N >= 1 && T && T->kind == Kind && C == Count;
  };
  auto recordOf = [&](uint32_t Id) { return idTypes.lookup(Id); };
  const TypeRecord *R = typeManager->getRecord(TypeId);
  switch (O(Opcode)) {
  case O::OpConvertFToU: case O::OpConvertFToS:
    return RC->kind == TypeInteger && numbers(Ids[0], TypeFloat);
  case O::OpConvertSToF: case O::OpConvertUToF:
    return RC->kind == TypeFloat && numbers(Ids[0], TypeInteger);
  // Equal widths are refused: a 32-bit to 32-bit OpUConvert does not pass, while 16 to 32 does.
  // numbers() comes before T is read in the return expression, so a missing record is caught
  // there.
  case O::OpUConvert: case O::OpSConvert: case O::OpFConvert: {
    // A width conversion changes the width.
    uint32_t Kind = O(Opcode) == O::OpFConvert ? TypeFloat : TypeInteger;
    uint32_t C;
    const TypeRecord *T = componentOf(idTypes.lookup(Ids[0]), C);
    return RC->kind == Kind && numbers(Ids[0], Kind) &&
           T->operands[1] != RC->operands[1];
  }
  case O::OpIsNan: case O::OpIsInf:
    return RC->kind == TypeBool && numbers(Ids[0], TypeFloat);
  case O::OpQuantizeToF16:
  case O::OpDPdx: case O::OpDPdy: case O::OpFwidth:
  case O::OpDPdxFine: case O::OpDPdyFine: case O::OpFwidthFine:
  case O::OpDPdxCoarse: case O::OpDPdyCoarse: case O::OpFwidthCoarse:
    return RC->kind == TypeFloat && ofResultType(0, 1);
  case O::OpBitcast: {
    // Numbers of one total bit width, or pointers.
    auto bits = [&](const TypeRecord *T) -> uint32_t {
      // A vector counts as its whole width, so two 32-bit components are 64 bits and match one
      // 64-bit integer. Booleans and other kinds give 0, and the test of Width below turns that
      // into a refusal, even when both sides are 0.
      uint32_t C;
      const TypeRecord *E = componentOf(T, C);
      return E && (E->kind == TypeInteger || E->kind == TypeFloat)
                 ? C * E->operands[1]
                 : 0;
    };
    const TypeRecord *S = N >= 1 ? recordOf(Ids[0]) : nullptr;
    if (!S)
      return false;
    bool RP = R->kind == TypePointer, SP = S->kind == TypePointer;
    // The 64 bits on the other side may be split over components: a vector of two 32-bit integers
    // gives 2 * 32 = 64 and is accepted.
    if (RP || SP) {
      // A pointer becomes a pointer or a 64-bit integer, and back.
      uint32_t C;
      const TypeRecord *Other = componentOf(RP ? S : R, C);
      return (RP && SP) ||
             (Other && Other->kind == TypeInteger && C * Other->operands[1] == 64);
    }
    uint32_t Width = bits(R);
    return Width && Width == bits(S);
  }
  // The operand has to be a vector; a scalar boolean leaves E null and is refused.
  case O::OpAny: case O::OpAll: {
    const TypeRecord *T = recordOf(Ids[0]);
    const TypeRecord *E =
        T && T->kind == TypeVector ? typeManager->getRecord(T->operands[0])
                                   : nullptr;
    return R->kind == TypeBool && E && E->kind == TypeBool;
  }
  // A matrix record refers to its column type, and the column's record refers to the component
  // type, so the scalar is compared two steps down.
  case O::OpMatrixTimesScalar:
    return R->kind == TypeMatrix && ofResultType(0, 1) && N == 2 &&
           idTypeIds.lookup(Ids[1]) ==
               typeManager->getRecord(R->operands[0])->operands[0];
  case O::OpVectorTimesMatrix: case O::OpMatrixTimesVector:
  case O::OpMatrixTimesMatrix: case O::OpOuterProduct: {
    // Matrices by columns: {column type id, column count}.
    const TypeRecord *A = recordOf(Ids[0]), *B = N == 2 ? recordOf(Ids[1]) : nullptr;
    if (!A || !B)
      return false;
    // The row count is the component count of the column vector. This reads operands[0] as a type
    // id, so the conditions below establish that M is a matrix before they call it.
    auto rows = [&](const TypeRecord *M) {
      const TypeRecord *Col = typeManager->getRecord(M->operands[0]);
      return Col ? Col->operands[1] : 0;
    };
    switch (O(Opcode)) {
    // A 3-component vector times a matrix of 2 columns with 3 rows gives 2 components: A's count 3
    // equals rows(B), and B's 2 columns equal the result's count.
    case O::OpVectorTimesMatrix:
      return R->kind == TypeVector && B->kind == TypeMatrix &&
             A->kind == TypeVector && A->operands[0] == R->operands[0] &&
             A->operands[1] == rows(B) && B->operands[1] == R->operands[1] &&
             typeManager->getRecord(B->operands[0])->operands[0] ==
                 R->operands[0];
    case O::OpMatrixTimesVector:
      return R->kind == TypeVector && A->kind == TypeMatrix &&
             A->operands[0] == TypeId && B->kind == TypeVector &&
             B->operands[0] == R->operands[0] &&
             B->operands[1] == A->operands[1];
    // With A of 4 columns by 3 rows and B of 2 columns by 4 rows, rows(B) = 4 equals A's column
    // count. The result then has B's 2 columns, each of A's column type.
    case O::OpMatrixTimesMatrix:
      return R->kind == TypeMatrix && A->kind == TypeMatrix &&
             B->kind == TypeMatrix && A->operands[0] == R->operands[0] &&
             B->operands[1] == R->operands[1] && rows(B) == A->operands[1] &&
             typeManager->getRecord(B->operands[0])->operands[0] ==
                 typeManager->getRecord(A->operands[0])->operands[0];
    // This is OpOuterProduct. The first operand is a column of the result and the second supplies
    // one factor per column, so a 3-component and a 2-component vector make 2 columns of 3 rows.
    default:
      return R->kind == TypeMatrix &&
             idTypeIds.lookup(Ids[0]) == R->operands[0] &&
             B->kind == TypeVector && B->operands[1] == R->operands[1] &&
             B->operands[0] ==
                 typeManager->getRecord(R->operands[0])->operands[0];
    }
  }
  case O::OpDot:
    return RC->kind == TypeFloat && R->kind != TypeVector && N == 2 &&
           idTypeIds.lookup(Ids[0]) == idTypeIds.lookup(Ids[1]) &&
           recordOf(Ids[0]) && recordOf(Ids[0])->kind == TypeVector &&
           recordOf(Ids[0])->operands[0] == TypeId;
  // The shift amount needs the same number of components but may have another width;
  // emitBinaryOperation brings it to the width of the shifted value later.
  case O::OpShiftRightLogical: case O::OpShiftRightArithmetic:
  case O::OpShiftLeftLogical:
    return RC->kind == TypeInteger && integers(0, 1, Count, true) &&
           integers(1, 2, Count, false);
  case O::OpBitwiseOr: case O::OpBitwiseXor: case O::OpBitwiseAnd:
  case O::OpNot:
    return RC->kind == TypeInteger && integers(0, N, Count, true);
  // The offset and the count are single integers even when the base is a vector, and their width
  // is free.
  case O::OpBitFieldInsert:
    return RC->kind == TypeInteger && ofResultType(0, 2) &&
           integers(2, 4, 1, false);
  case O::OpBitFieldSExtract: case O::OpBitFieldUExtract:
    return RC->kind == TypeInteger && ofResultType(0, 1) &&
           integers(1, 3, 1, false);
  case O::OpBitReverse:
    return RC->kind == TypeInteger && ofResultType(0, 1);
  case O::OpBitCount:
    return RC->kind == TypeInteger && integers(0, 1, Count, false);
  case O::OpLogicalNot:
    return RC->kind == TypeBool && ofResultType(0, 1);
  case O::OpTranspose: {
    // Columns and rows swapped, of one component type.
    const TypeRecord *A = N == 1 ? recordOf(Ids[0]) : nullptr;
    if (R->kind != TypeMatrix || !A || A->kind != TypeMatrix)
      return false;
    const TypeRecord *RCol = typeManager->getRecord(R->operands[0]);
    const TypeRecord *ACol = typeManager->getRecord(A->operands[0]);
    return RCol && ACol && RCol->operands[0] == ACol->operands[0] &&
           RCol->operands[1] == A->operands[1] &&
           ACol->operands[1] == R->operands[1];
  }
  // The result is one component, so it is matched with the vector's component type. The index is a
  // scalar integer of arbitrary width, and its value plays no part here.
  case O::OpVectorExtractDynamic: {
    const TypeRecord *V = N == 2 ? recordOf(Ids[0]) : nullptr;
    return V && V->kind == TypeVector && V->operands[0] == TypeId &&
           integers(1, 2, 1, false);
  }
  case O::OpVectorInsertDynamic:
    return N == 3 && R->kind == TypeVector && ofResultType(0, 1) &&
           idTypeIds.lookup(Ids[1]) == R->operands[0] &&
           integers(2, 3, 1, false);
  // An opcode not named above passes here untested, as long as its result type has a record. The
  // switch of the calling translator decides what becomes of it.
  default:
    return true;
  }
}

// The return value is fixed at 0, the failure value of the emitters, so that a caller can report
// and leave in one statement.
int SPVCodegen::refuseArithmeticOperands(uint32_t Opcode) {
  reportError(std::string("Invalid SPIR-V module: operands do not fit the "
                          "result type (") +
              spvgrammar::getOpcodeName(Opcode) + " at word " +
              std::to_string(currentWord) + ")");
  return 0;
}

// Handles the integer, float and shift or bitwise opcodes that map to one arithmetic code. Operand
// types are tested before a value is fetched, so a misfit emits nothing. After emission the result
// is bound to Id, and when both integers are known a folded constant is recorded beside the
// emitted value, not in place of it.
int SPVCodegen::emitBinaryOperation(const uint32_t *Ops, uint32_t Opcode,
                                    uint32_t, bool SpecOp) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  // readResult has moved Ops past the type and result ids. Inside OpSpecConstantOp the opcode of
  // the wrapped operation stands before the operands and has to be skipped as well.
  if (SpecOp)
    ++Ops;
  if (!arithmeticOperandsFit(Opcode, TypeId, Ops, 2))
    return refuseArithmeticOperands(Opcode);
  uint32_t AId = Ops[0], BId = Ops[1];
  IROperand *A = getValue(AId), *B = A ? getValue(BId) : nullptr;
  if (!A || !B)
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  relaxOperandPair(A, B, AId, BId, Id);
  bool Integer = integerFlags(Flags);

  // Integer and float forms share a code, and the Integer argument tells emitBinaryArithmetic
  // which is meant. OpSRem and OpSMod share 91 too, and the difference between them is made up
  // after emission.
  unsigned Code;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpIAdd: case spv::Op::OpFAdd: Code = 29; break;
  case spv::Op::OpISub: case spv::Op::OpFSub: Code = 30; break;
  case spv::Op::OpIMul: case spv::Op::OpFMul:
  case spv::Op::OpVectorTimesScalar: Code = 31; break;
  case spv::Op::OpUDiv: case spv::Op::OpSDiv: case spv::Op::OpFDiv:
    Code = 32;
    break;
  case spv::Op::OpUMod: case spv::Op::OpSRem: case spv::Op::OpSMod:
    Code = 91;
    break;
  case spv::Op::OpShiftRightLogical: Code = 561; break;
  case spv::Op::OpShiftRightArithmetic: Code = 562; break;
  case spv::Op::OpShiftLeftLogical: Code = 34; break;
  case spv::Op::OpBitwiseOr: Code = 36; break;
  case spv::Op::OpBitwiseXor: Code = 37; break;
  case spv::Op::OpBitwiseAnd: Code = 35; break;
  default:
    return 0;
  }
  // Division and remainder take their signedness from the opcode, not
  // from the operands' types.
  auto withKind = [&](IROperand *Op, uint32_t Kind) {
    if ((Op->flags & (OperandSigned | OperandUnsigned)) == Kind)
      return Op;
    IROperand *Copy = irGen->createOperandCopy(*Op);
    Copy->flags = (Copy->flags & ~(OperandSigned | OperandUnsigned)) | Kind;
    return Copy;
  };
  // An OpSDiv of unsigned-typed operands shows why: 0xFFFFFFFE divided by 2 must give -1, whereas
  // an unsigned division would give 0x7FFFFFFF.
  if (Integer && (Code == 32 || Code == 91)) {
    bool Unsigned = Opcode == uint32_t(spv::Op::OpUDiv) ||
                    Opcode == uint32_t(spv::Op::OpUMod);
    uint32_t Kind = Unsigned ? OperandUnsigned : OperandSigned;
    A = withKind(A, Kind);
    B = withKind(B, Kind);
  }
  bool Shift = Code == 561 || Code == 562 || Code == 34;
  // LLVM shifts need both operands in one type. The amount is converted and not the shifted value,
  // because the latter sets the width of the result.
  if (Shift && precisionOf(A) != precisionOf(B))
    B = irGen->convertOperandPrecision(B, precisionOf(A), 0);

  // The known value of an integer operand: its link-time specialisation
  // value, else its constant value.
  auto known = [&](uint32_t OperandId, uint32_t &V) {
    // A specialisation id for which no value was supplied falls through to the constant recorded
    // for the operand, if there is one.
    if (const SPVDecorationRecord *D = getDecorations(OperandId))
      if (D->specId != SPVUnset) {
        auto S = specConstantValues.find(D->specId);
        if (S != specConstantValues.end()) {
          V = S->second;
          return true;
        }
      }
    auto C = constantIntValues.find(OperandId);
    if (C == constantIntValues.end())
      return false;
    V = C->second;
    return true;
  };
  // The initial 1s are placeholders. They are not used for folding, since that requires both Known
  // flags.
  uint32_t VA = 1, VB = 1;
  bool KnownA = Integer && known(AId, VA);
  bool KnownB = Integer && known(BId, VB);

  IROperand *R = irGen->emitBinaryArithmetic(A, B, Code, Integer);
  if (!R)
    return 0;
  if (Opcode == uint32_t(spv::Op::OpSMod) && Integer) {
    // srem has the dividend's sign; SMod the divisor's: add the divisor
    // where the two signs differ and the remainder is not zero.
    IRValueInfoPtr RV, BV;
    irGen->getOperandValue(R, RV);
    irGen->getOperandValue(B, BV);
    auto Info = irGen->makeInfo();
    // The correction below is made lane by lane. A divisor with a single component serves for
    // every lane of the remainder.
    unsigned N = RV->getComponentCount(), NB = BV->getComponentCount();
    for (unsigned I = 0; I < N; ++I) {
      Value *M = RV->getComponent(I);
      Value *D = BV->getComponent(NB == 1 ? 0 : I);
      // The divisor may be held at another width than the remainder; the xor and the add need both
      // in one type.
      if (D->getType() != M->getType())
        D = irGen->createConversion(D, M->getType(), true, true);
      Constant *Zero = Constant::getNullValue(M->getType());
      // The sign bit of M xor D is set exactly when the signs differ, so comparing the xor with
      // zero as signed numbers tests that. For -7 mod 3, M is -1 and D is 3: the xor is negative
      // and M is not zero, so the select takes -1 + 3 = 2.
      Value *Differ = irGen->createCompare(
          Instruction::ICmp, CmpInst::ICMP_SLT,
          irGen->createBinaryOp(Instruction::Xor, M, D), Zero);
      Value *NonZero =
          irGen->createCompare(Instruction::ICmp, CmpInst::ICMP_NE, M, Zero);
      Value *Fix = irGen->createBinaryOp(Instruction::And, Differ, NonZero);
      Info->setComponent(I, irGen->createSelect(
                                Fix, irGen->createBinaryOp(Instruction::Add,
                                                           M, D),
                                M));
    }
    Info->componentCount = int32_t(N);
    // The rebuilt operand is created with empty flags, so the precision and signedness of the
    // remainder are carried over by hand.
    uint32_t Keep = R->flags;
    R = irGen->createOperand(std::move(Info), 0);
    R->flags = Keep;
  }
  values[Id] = R;
  uint32_t Folded;
  // The recorded value can feed the folding of a later operation and the constant-index test for
  // OpVectorExtractDynamic. Known values thus travel along a chain: 2 + 3 is recorded as 5, and a
  // following multiplication by 4 as 20.
  if (Integer && KnownA && KnownB && foldInteger(Opcode, VA, VB, Folded))
    constantIntValues[Id] = Folded;
  return 1;
}

// The opcode decides how strict the operand test is. emitLogicalBinary calls this with
// OpLogicalEqual to get the rule for booleans.
bool SPVCodegen::comparisonOperandsFit(uint32_t Opcode, uint32_t TypeId,
                                       uint32_t AId, uint32_t BId) {
  // A boolean scalar or vector of booleans; the operands of as many
  // components.
  const TypeRecord *RT = typeManager->getRecord(TypeId);
  auto componentOf = [&](const TypeRecord *T, uint32_t &N) {
    N = 1;
    if (T && T->kind == TypeVector) {
      N = T->operands[1];
      return typeManager->getRecord(T->operands[0]);
    }
    return T;
  };
  uint32_t N, NA, NB;
  const TypeRecord *RC = componentOf(RT, N);
  const TypeRecord *TA = idTypes.lookup(AId), *TB = idTypes.lookup(BId);
  const TypeRecord *CA = componentOf(TA, NA), *CB = componentOf(TB, NB);
  // The component counts must agree exactly, so a scalar is not spread over a vector here. This
  // also rules out null component records before the cases below read their kind.
  if (!RC || RC->kind != TypeBool || !CA || !CB || NA != N || NB != N)
    return false;
  using O = spv::Op;
  switch (O(Opcode)) {
  case O::OpLogicalEqual:
  case O::OpLogicalNotEqual:
    return idTypeIds.lookup(AId) == TypeId && idTypeIds.lookup(BId) == TypeId;
  case O::OpIEqual:
  case O::OpINotEqual:
  case O::OpUGreaterThan:
  case O::OpSGreaterThan:
  case O::OpUGreaterThanEqual:
  case O::OpSGreaterThanEqual:
  case O::OpULessThan:
  case O::OpSLessThan:
  case O::OpULessThanEqual:
  case O::OpSLessThanEqual:
    // Signedness may differ, the width may not.
    return CA->kind == TypeInteger && CB->kind == TypeInteger &&
           CA->operands[1] == CB->operands[1];
  // The opcodes left in emitComparison's table are the float comparisons. Here both operands must
  // have the same type id, not just the same width.
  default:
    return CA->kind == TypeFloat &&
           idTypeIds.lookup(AId) == idTypeIds.lookup(BId);
  }
}

// Driven by a table: the opcode selects a row, and the row supplies the arguments for irGen's
// comparison. The operand types are tested before values are fetched.
int SPVCodegen::emitComparison(const uint32_t *Ops, uint32_t Opcode, uint32_t,
                               bool SpecOp) {
  // Ordered concerns NaN: an ordered float comparison is false when an operand is NaN, an
  // unordered one is true. Unsigned has a meaning only together with Integer.
  struct Row {
    spv::Op Op;
    unsigned Code;
    bool Ordered, Integer, Unsigned;
  };
  using O = spv::Op;
  // OpULessThan and OpSLessThan both use 42 and differ in the Unsigned column, while
  // OpFUnordLessThan uses 42 with Ordered cleared. OpIEqual, OpLogicalEqual and OpFOrdEqual have
  // identical rows, so for equality the kind of comparison reaches irGen through the operands
  // alone.
  static const Row Rows[] = {
      {O::OpLogicalEqual, 38, 1, 0, 0},
      {O::OpIEqual, 38, 1, 0, 0},
      {O::OpFOrdEqual, 38, 1, 0, 0},
      {O::OpLogicalNotEqual, 39, 1, 0, 0},
      {O::OpINotEqual, 39, 1, 0, 0},
      {O::OpFOrdNotEqual, 39, 1, 0, 0},
      {O::OpFUnordEqual, 38, 0, 0, 0},
      {O::OpFUnordNotEqual, 39, 0, 0, 0},
      {O::OpUGreaterThan, 43, 1, 1, 1},
      {O::OpSGreaterThan, 43, 1, 1, 0},
      {O::OpUGreaterThanEqual, 45, 1, 1, 1},
      {O::OpSGreaterThanEqual, 45, 1, 1, 0},
      {O::OpULessThan, 42, 1, 1, 1},
      {O::OpSLessThan, 42, 1, 1, 0},
      {O::OpULessThanEqual, 44, 1, 1, 1},
      {O::OpSLessThanEqual, 44, 1, 1, 0},
      {O::OpFOrdLessThan, 42, 1, 0, 0},
      {O::OpFUnordLessThan, 42, 0, 0, 0},
      {O::OpFOrdGreaterThan, 43, 1, 0, 0},
      {O::OpFUnordGreaterThan, 43, 0, 0, 0},
      {O::OpFOrdLessThanEqual, 44, 1, 0, 0},
      {O::OpFUnordLessThanEqual, 44, 0, 0, 0},
      {O::OpFOrdGreaterThanEqual, 45, 1, 0, 0},
      {O::OpFUnordGreaterThanEqual, 45, 0, 0, 0},
  };
  const Row *R = nullptr;
  // The opcodes in the table are distinct, so searching on after a match does no harm. An opcode
  // without a row leaves R null and yields 0 without an error report;
  // translateRelationalInstruction sends it opcodes that have one.
  for (const Row &X : Rows)
    if (uint32_t(X.Op) == Opcode)
      R = &X;
  if (!R)
    return 0;
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  if (SpecOp)
    ++Ops;
  if (!comparisonOperandsFit(Opcode, TypeId, Ops[0], Ops[1])) {
    reportError(std::string("Invalid SPIR-V module: comparison operands do "
                            "not fit the result type (") +
                spvgrammar::getOpcodeName(Opcode) + " at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  IROperand *A = getValue(Ops[0]), *B = A ? getValue(Ops[1]) : nullptr;
  if (!A || !B)
    return 0;
  relaxOperandPair(A, B, Ops[0], Ops[1], Id);
  IROperand *Result =
      irGen->emitComparison(A, B, R->Code, R->Ordered, R->Integer, R->Unsigned);
  if (!Result)
    return 0;
  values[Id] = Result;
  return 1;
}

// Combines the operands component by component with a bitwise and/or, which equals the logical
// operation on one-bit values. Both operands are evaluated, and no control flow is created.
int SPVCodegen::emitLogicalBinary(const uint32_t *Ops, uint32_t Opcode,
                                  uint32_t, bool SpecOp) {
  VGPU_ASSERT(Opcode == uint32_t(spv::Op::OpLogicalOr) ||
                  Opcode == uint32_t(spv::Op::OpLogicalAnd),
              "logical emitter of another opcode");
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  if (SpecOp)
    ++Ops;
  // The operands of the boolean result type, as OpLogicalEqual's.
  if (!comparisonOperandsFit(uint32_t(spv::Op::OpLogicalEqual), TypeId, Ops[0],
                             Ops[1])) {
    reportError(std::string("Invalid SPIR-V module: logical operands do not "
                            "fit the result type (") +
                spvgrammar::getOpcodeName(Opcode) + " at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  IROperand *A = getValue(Ops[0]), *B = A ? getValue(Ops[1]) : nullptr;
  if (!A || !B)
    return 0;
  IRValueInfoPtr VA, VB;
  irGen->getOperandValue(A, VA);
  irGen->getOperandValue(B, VB);
  unsigned NA = VA->getComponentCount(), NB = VB->getComponentCount();
  // A one-component side is reused for each lane, so the wider side sets the size.
  unsigned N = std::max(NA, NB);
  auto Info = irGen->makeInfo();
  auto Op = Opcode == uint32_t(spv::Op::OpLogicalAnd) ? Instruction::And
                                                      : Instruction::Or;
  for (unsigned I = 0; I < N; ++I) {
    Value *X = VA->getComponent(NA == 1 ? 0 : I);
    Value *Y = VB->getComponent(NB == 1 ? 0 : I);
    if (!X || !Y)
      return 0;
    // A comparison gives i1, a loaded boolean i32: meet at i1.
    if (X->getType() != Y->getType()) {
      // Conversion happens only when the two types differ. Two booleans of equal type, such as two
      // loaded i32 values, are combined at the type they have.
      X = irGen->convertToBool(X, false);
      Y = irGen->convertToBool(Y, false);
    }
    Info->setComponent(I, irGen->createBinaryOp(Op, X, Y));
  }
  Info->componentCount = int32_t(N);
  values[Id] = irGen->createOperand(std::move(Info),
                                    CreatorSigned | CreatorBoolean);
  return 1;
}

// The result type decides how the choice is made: through two kinds of pointer handling in irGen,
// by address for the remaining pointers, as one whole value for arrays and structs, and per
// component for the rest. The aggregate path binds its result itself; the others meet at the end.
int SPVCodegen::emitSelect(const uint32_t *Ops, uint32_t, uint32_t,
                           bool SpecOp) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  if (SpecOp)
    ++Ops;
  IROperand *C = getValue(Ops[0]);
  IROperand *A = C ? getValue(Ops[1]) : nullptr;
  IROperand *B = A ? getValue(Ops[2]) : nullptr;
  if (!B)
    return 0;
  const TypeRecord *RT = getTypeRecord(TypeId);
  if (!RT)
    return 0;
  const TypeRecord *CT = idTypes.lookup(Ops[0]);
  const TypeRecord *CS =
      CT && CT->kind == TypeVector ? typeManager->getRecord(CT->operands[0]) : CT;
  // The order of the tests matters. A condition without a type record leaves CS null and is caught
  // by the boolean test, so CT is not null when the size test reads its kind. For a specialisation
  // constant operation these tests are skipped.
  const char *Fault = nullptr;
  if (SpecOp)
    ;
  else if (idTypeIds.lookup(Ops[1]) != TypeId ||
           idTypeIds.lookup(Ops[2]) != TypeId)
    Fault = "select operands differ from the result type";
  else if (!CS || CS->kind != TypeBool)
    Fault = "select condition is not boolean";
  else if (CT->kind == TypeVector &&
           (RT->kind != TypeVector || RT->operands[1] != CT->operands[1]))
    Fault = "select condition and result differ in size";
  if (Fault) {
    reportError(std::string("Invalid SPIR-V module: ") + Fault +
                " (OpSelect at word " + std::to_string(currentWord) + ")");
    return 0;
  }
  // A lambda, so that the conversion to i1 is emitted only on the pointer paths that call it. The
  // component-wise path converts each lane instead.
  auto firstCondition = [&]() {
    IRValueInfoPtr V;
    irGen->getOperandValue(C, V);
    Value *First = V->getComponent(0) ? V->getComponent(0) : C->info->value;
    return irGen->convertToBool(First, false);
  };
  auto pointerOf = [](IROperand *Op) {
    return Op->info->value ? Op->info->value : Op->info->getComponent(0);
  };
  IROperand *Result;
  if (irGen->isBufferPointerRecord(*RT)) {
    VGPU_ASSERT(C->getComponentCount() <= 1,
                "a pointer select takes a scalar condition");
    Result = irGen->selectVkPointer(firstCondition(), A, B);
  } else if (irGen->isPointerTypeId(TypeId)) {
    Value *Cond = firstCondition();
    Value *X = irGen->castVkPointerToWorkgroup(pointerOf(A));
    Value *Y = irGen->castVkPointerToWorkgroup(pointerOf(B));
    auto Info = irGen->makeInfo();
    Info->value = irGen->createSelect(Cond, X, Y);
    Info->storageType = A->info->storageType;
    Info->componentCount = 1;
    Result = irGen->createOperand(std::move(Info), 0);
  } else if (RT->kind == TypePointer) {
    // Other pointers select their addresses.
    auto Info = irGen->makeInfo(*A->info);
    Info->value = irGen->createSelect(firstCondition(), pointerOf(A),
                                      pointerOf(B));
    Result = irGen->createOperand(std::move(Info), 0);
    Result->flags = A->flags;
    // The selected address may be that of either operand, so the result must not go on naming the
    // first operand's symbol.
    Result->symbol = nullptr;
    if (const SPVVariableRecord *L = findVariableRecord(Ops[1]))
      variableRecords[Id] = std::make_unique<SPVVariableRecord>(*L);
  } else {
    IRValueInfoPtr V;
    irGen->getOperandValue(C, V);
    auto Bools = irGen->makeInfo();
    unsigned N = V->getComponentCount();
    // LLVM's select takes i1 conditions, while a loaded boolean may be wider, so the lanes are
    // converted where necessary.
    for (unsigned I = 0; I < N; ++I) {
      Value *X = V->getComponent(I);
      Bools->setComponent(I, X->getType()->isIntegerTy(1)
                                 ? X
                                 : irGen->convertToBool(X, false));
    }
    Bools->componentCount = int32_t(N);
    IROperand *Cond = irGen->createOperandWithFlags(std::move(Bools), false,
                                                    true, false);
    Cond->flags |= OperandBoolean;
    if (RT->kind == TypeArray || RT->kind == TypeStruct) {
      // Aggregates select their whole values.
      auto whole = [&](IROperand *Op, uint32_t OpId) -> Value * {
        // An aggregate held in memory shows up as a pointer and is loaded first, using the layout
        // of its own variable record. A value already in registers is returned as it is, and a
        // null result ends in the unsupported report below.
        Value *W = Op->info->value;
        if (W && W->getType()->isPointerTy()) {
          const SPVVariableRecord *L = findVariableRecord(OpId);
          return loadTypedValue(*RT, W, L,
                                memoryTypeOf(*RT, Op->info->storageType, L));
        }
        return W;
      };
      Value *X = whole(A, Ops[1]), *Y = whole(B, Ops[2]);
      // Objects of one type held at different widths meet at the first's.
      if (X && Y && X->getType() != Y->getType() &&
          X->getType()->isAggregateType() && Y->getType()->isAggregateType())
        Y = irGen->convertAggregate(X->getType(), Y, false, false);
      if (!X || !Y || X->getType() != Y->getType())
        return reportUnsupported(uint32_t(spv::Op::OpSelect));
      auto Info = irGen->makeInfo();
      // One condition decides the whole aggregate. The size test above lets a vector condition
      // through only with a vector result, so an ordinary OpSelect arrives here with a scalar.
      Info->value = irGen->createSelect(Cond->info->getComponent(0), X, Y);
      Info->storageType = X->getType();
      Info->componentCount = 1;
      values[Id] = irGen->createOperand(std::move(Info),
                                        getResultFlags(TypeId, Id));
      return 1;
    }
    Result = irGen->emitComponentwiseSelect(Cond, A, B);
  }
  if (!Result)
    return 0;
  values[Id] = Result;
  return 1;
}

// ---- Shuffle, extract, insert ----

int SPVCodegen::emitVectorShuffle(const uint32_t *Ops, uint32_t,
                                  uint32_t Count, bool SpecOp) {
  // There are two ways to a result. Picking components of a single vector can be expressed by
  // rewriting the swizzle, without an instruction; everything else is assembled as a list of
  // components.
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  if (SpecOp)
    ++Ops;
  // Five words precede the literals: the opcode word, the type, the result and the two vectors, so
  // a count of 9 leaves 4. The literals must equal the result's component count, so a caller that
  // sets SpecOp must leave the wrapped opcode out of Count.
  uint32_t Literals = Count - 5;
  uint32_t V1Id = Ops[0], V2Id = Ops[1];
  const uint32_t *Lit = Ops + 2;
  const TypeRecord *T1 = idTypes.lookup(V1Id), *T2 = idTypes.lookup(V2Id);
  if (!RT || RT->kind != TypeVector || RT->operands[1] != Literals || !T1 ||
      !T2 || T1->kind != TypeVector || T2->kind != TypeVector ||
      T1->operands[0] != RT->operands[0] || T2->operands[0] != RT->operands[0])
    return 0;
  // The literals number the two vectors as one sequence. With 3 and 2 components, 0 to 2 name the
  // first vector, 3 and 4 the second, and 5 is refused. 0xFFFFFFFF asks for an undefined component
  // and is exempt from the range.
  uint32_t N = T1->operands[1];
  for (uint32_t I = 0; I < Literals; ++I)
    if (Lit[I] != 0xFFFFFFFFu && Lit[I] >= N + T2->operands[1]) {
      reportError("Invalid SPIR-V module: component index " +
                  std::to_string(Lit[I]) + " past the two vectors' " +
                  std::to_string(N + T2->operands[1]) +
                  " components (OpVectorShuffle at word " +
                  std::to_string(currentWord) + ")");
      return 0;
    }
  IROperand *V1 = getValue(V1Id);
  IROperand *V2 = V1 ? getValue(V2Id) : nullptr;
  if (!V2)
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  bool Sixteen = Flags & (CreatorSixteenBit | CreatorEightBit);
  Type *Scalar = irGen->getScalarType(Sixteen, integerFlags(Flags));
  bool ResultRelaxed = Flags & CreatorSixteenBit;
  // A mismatch means that a vector is held at another precision than the result wants. It rules
  // out the swizzle path, which cannot convert, and triggers conversions on the component path.
  bool Mismatch1 = !(V1->flags & OperandBoolean) &&
                   ((precisionOf(V1) == -1) != ResultRelaxed);
  bool Mismatch2 = (precisionOf(V2) == -1) != ResultRelaxed;
  bool Same = V1Id == V2Id;
  bool Undefined = false;
  for (uint32_t I = 0; I < Literals; ++I)
    Undefined |= Lit[I] == 0xFFFFFFFFu;

  bool ReadsW = false;
  IROperand *Result;
  if (Same && !Undefined && N >= Literals && !Mismatch1 && Literals <= 4) {
    Result = irGen->createOperandCopy(*V1);
    Result->flags &= ~OperandBypassRecords;
    uint32_t Lanes[4] = {EmptyLane, EmptyLane, EmptyLane, EmptyLane};
    for (uint32_t I = 0; I < Literals; ++I) {
      // Both ids name one vector, so an index into the second copy folds back onto the first: with
      // N = 4, literal 5 becomes component 1.
      uint32_t L = Lit[I] % N;
      // Swizzles compose. If V1 already reads lanes {2, 1, 0}, component 0 of V1 is lane 2 of the
      // underlying value, and that lane is what the copy has to name.
      Lanes[I] = V1->swizzle[L < 4 ? L : 0];
      ReadsW |= L == 3;
    }
    std::copy(Lanes, Lanes + 4, Result->swizzle);
  } else {
    // B stays empty when both ids are equal, so below the components of the second vector must
    // come from A in that case.
    IRValueInfoPtr A, B;
    irGen->getOperandValue(V1, A);
    if (!Same)
      irGen->getOperandValue(V2, B);
    auto Info = irGen->makeInfo();
    for (uint32_t I = 0; I < Literals && I < MaxValueComponents; ++I) {
      uint32_t L = Lit[I];
      Value *C;
      bool FromSecond = false;
      if (L == 0xFFFFFFFFu) {
        C = UndefValue::get(Scalar);
      } else if (L < N) {
        C = A->getComponent(L);
        ReadsW |= L == 3;
      } else {
        FromSecond = true;
        C = (Same ? A : B)->getComponent(L - N);
        ReadsW |= Same && L - N == 3;
      }
      if (!C)
        return 0;
      // Components of a constant V1 are left at their own width, since a constant follows its
      // surroundings. When both ids are that constant, the flags set after the loop record the
      // mark and the precision it was kept at.
      bool Convert = FromSecond ? (Same ? Mismatch1 && !marked(V1) : Mismatch2)
                                : Mismatch1 && !marked(V1);
      if (Convert && C->getType() != Scalar)
        C = irGen->createConversion(C, Scalar, true, true);
      Info->setComponent(I, C);
    }
    Info->componentCount = int32_t(Literals);
    Result = irGen->createOperand(std::move(Info), Flags);
    // Without the mark, the relaxation rules would no longer treat the shuffled constant as one.
    // The precision field is taken from V1 because its components were not converted.
    if (Same && marked(V1)) {
      Result->flags |= ConstantMark;
      Result->flags = (Result->flags & ~OperandPrecisionMask) |
                      (V1->flags & OperandPrecisionMask);
    }
  }
  // Both paths contribute to ReadsW, which notes a read of component 3 of the first vector, also
  // through a second-vector index when the ids are equal. The flag is set here and not cleared, so
  // one such read is enough.
  if (ReadsW && V1->symbol && V1->symbol->type.qualifier == 39)
    irGen->fragCoordWRead = true;
  values[Id] = Result;
  return 1;
}

int SPVCodegen::emitCompositeExtract(const uint32_t *Ops, uint32_t,
                                     uint32_t Count, bool SpecOp) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  if (SpecOp)
    ++Ops;
  uint32_t CompositeId = Ops[0];
  const uint32_t *Index = Ops + 1;
  // Four words precede the indexes: the opcode word, the type, the result and the composite. An
  // instruction of 6 words therefore carries 2 indexes.
  uint32_t Indexes = Count - 4;
  const TypeRecord *CT = idTypes.lookup(CompositeId);
  IROperand *C = getValue(CompositeId);
  if (!C || !CT || !RT || Indexes == 0)
    return 0;
  // This test is skipped for specialisation constant operations; the bounds walk further down
  // applies to them as well.
  if (!SpecOp && indexedTypeId(*typeManager, idTypeIds.lookup(CompositeId),
                               Index, Indexes) != TypeId) {
    reportError("Invalid SPIR-V module: OpCompositeExtract indexes out of "
                "range or reaching another type than its result "
                "(OpCompositeExtract at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  uint32_t Flags = getResultFlags(TypeId, Id);
  // The part inherits a reduced precision from the composite it is taken from, even when its own
  // id is not relaxed. An eight-bit result keeps its flag and does not gain the sixteen-bit one.
  bool Relaxed = isRelaxed(Id) || defaultRelaxedPrecision ||
                 precisionOf(C) != 0;
  if (Relaxed && !(Flags & CreatorEightBit))
    Flags |= CreatorSixteenBit;
  Type *ResultTy = irGen->getOrCreateTypeForId(TypeId, Relaxed);

  // Every index must select an element of the type it walks into.
  const TypeRecord *Walk = CT;
  // Tests the bounds before an extract is built, array lengths included, which the type walk above
  // does not compare. A kind without parts gets a limit of 0, so every index into it is refused.
  for (uint32_t K = 0; K < Indexes; ++K) {
    uint32_t I = Index[K];
    uint32_t Limit, Next;
    switch (Walk ? Walk->kind : ~0u) {
    case TypeVector: case TypeMatrix: case TypeArray:
      Limit = Walk->operands[1];
      Next = Walk->operands[0];
      break;
    case TypeStruct:
      Limit = uint32_t(Walk->members.size());
      Next = I < Limit ? Walk->members[I].typeId : 0;
      break;
    default:
      Limit = 0;
      Next = 0;
    }
    // An array whose recorded length is 0 is exempt, because there is no bound to compare the
    // index with.
    if (I >= Limit && !(Walk && Walk->kind == TypeArray && Limit == 0)) {
      reportError("Invalid SPIR-V module: composite index " +
                  std::to_string(I) + " out of range (OpCompositeExtract)");
      return 0;
    }
    Walk = typeManager->getRecord(Next);
  }

  IROperand *Result = nullptr;
  switch (CT->kind) {
  case TypeArray:
  case TypeStruct: {
    Value *W = C->info->value;
    if (!W)
      return 0;
    if (W->getType()->isPointerTy()) {
      const SPVVariableRecord *L = findVariableRecord(CompositeId);
      W = loadTypedValue(*CT, W, L,
                         memoryTypeOf(*CT, C->info->storageType, L));
    }
    // Does the whole index list reach an element, or does its last index
    // select a vector component?
    SmallVector<unsigned, 8> Path(Index, Index + Indexes);
    // extractvalue can step through structs and arrays but not into a vector, so getIndexedType
    // gives null when the last index selects a component. For a struct whose first member is a
    // 4-component vector, the indexes {0, 2} are split into the path {0} and lane 2.
    Type *Reached = ExtractValueInst::getIndexedType(W->getType(), Path);
    auto Info = irGen->makeInfo();
    unsigned Lane = EmptyLane;
    if (!Reached) {
      Lane = Path.pop_back_val();
      Reached = ExtractValueInst::getIndexedType(W->getType(), Path);
      VGPU_ASSERT(Reached && Reached->isVectorTy(),
                  "extract path ends neither in an element nor a vector");
    }
    Value *E = irGen->createExtractValue(W, Path);
    if (RT->kind == TypeMatrix) {
      Info->vectorSize = typeManager->getRecord(RT->operands[0])->operands[1];
      Info->arraySize = RT->operands[1];
    }
    // Only a scalar or vector reached directly is converted to the result's width. A lane is
    // converted after it has been taken out, and an aggregate is passed on as it is.
    if (E->getType() != ResultTy && Lane == EmptyLane && ResultTy &&
        !E->getType()->isAggregateType())
      E = irGen->createConversion(E, ResultTy, true, true);
    if (Lane != EmptyLane) {
      Value *X = irGen->createExtractElement(E, Lane, 0);
      if (ResultTy && X->getType() != ResultTy)
        X = irGen->createConversion(X, ResultTy, true, true);
      Info->setComponent(0, X);
      Info->componentCount = 1;
    } else if (E->getType()->isVectorTy()) {
      Info->value = E;
      Info->storageType = E->getType();
      Info->componentCount =
          int32_t(cast<FixedVectorType>(E->getType())->getNumElements());
    } else if (E->getType()->isAggregateType()) {
      Info->value = E;
      Info->storageType = E->getType();
      Info->componentCount = 1;
      if (RT->kind == TypeMatrix) {
        // Matrices travel as their components.
        unsigned Cols = Info->arraySize, Rows = Info->vectorSize;
        // Components are stored column after column: with 3 rows, column 1 row 2 is component 1 *
        // 3 + 2 = 5. The readers and writers of matrices in these emitters share this order, so it
        // must change in all of them together.
        for (unsigned Col = 0; Col < Cols; ++Col) {
          Value *Column = irGen->createExtractValue(E, {Col});
          for (unsigned Row = 0; Row < Rows; ++Row)
            Info->setComponent(Col * Rows + Row,
                               irGen->createExtractElement(Column, Row, 0));
        }
        Info->componentCount = int32_t(Cols * Rows);
        // Clearing the value leaves the component list as the single representation. wholeOf in
        // emitCompositeInsert relies on the component count to recognise a matrix held this way.
        Info->value = nullptr;
      }
    } else {
      Info->setComponent(0, E);
      Info->componentCount = 1;
    }
    Result = irGen->createOperand(std::move(Info), Flags);
    if (RT->kind == TypeMatrix)
      Result->flags |= OperandHeldByValue;
    break;
  }
  case TypeMatrix: {
    // One index selects a column, two select a component. The type check and the bounds walk
    // before this switch refuse a third index, since a scalar has no parts.
    if (Indexes > 2)
      VGPU_UNREACHABLE("matrix extract with more than two indexes");
    const TypeRecord *Column = typeManager->getRecord(CT->operands[0]);
    unsigned Rows = Column->operands[1];
    IRValueInfoPtr V;
    irGen->getOperandValue(C, V);
    Type *Scalar = ResultTy ? ResultTy->getScalarType() : nullptr;
    auto Info = irGen->makeInfo();
    // Reads from the component list first and falls back to the aggregate value when the list has
    // no entry. Null means that neither has one, and the loop further down then gives up before a
    // result is bound.
    auto component = [&](unsigned Col, unsigned Row) -> Value * {
      Value *X = V->getComponent(Col * Rows + Row);
      if (!X && V->value) {
        Value *Whole = V->value;
        X = irGen->createExtractElement(irGen->createExtractValue(Whole, {Col}),
                                        Row, 0);
      }
      if (X && Scalar && X->getType() != Scalar)
        X = irGen->createConversion(X, Scalar, true, true);
      return X;
    };
    if (Indexes == 1) {
      for (unsigned R = 0; R < Rows; ++R)
        Info->setComponent(R, component(Index[0], R));
      Info->componentCount = int32_t(Rows);
    } else {
      Info->setComponent(0, component(Index[0], Index[1]));
      Info->componentCount = 1;
    }
    for (int32_t I = 0; I < Info->componentCount; ++I)
      if (!Info->getComponent(I))
        return 0;
    Result = irGen->createOperand(std::move(Info), Flags);
    break;
  }
  case TypeVector: {
    Value *W = C->info->value;
    // A vector in memory without a symbol is read now, and its component is kept as a value. The
    // precision bits are those of the composite, because the component is not converted.
    if (W && W->getType()->isPointerTy() && !C->symbol) {
      IRValueInfoPtr V;
      irGen->getOperandValue(C, V);
      auto Info = irGen->makeInfo();
      Info->setComponent(0, V->getComponent(Index[0]));
      Info->componentCount = 1;
      if (!Info->getComponent(0))
        return 0;
      Result = irGen->createOperand(std::move(Info), Flags);
      Result->flags = (Result->flags & ~OperandPrecisionMask) |
                      (C->flags & OperandPrecisionMask);
    } else {
      // No instruction is needed for the first four components: the copy refers to the same value
      // with a swizzle naming one lane. If C reads lanes {2, 0}, index 1 gives lane 0, and the
      // remaining entries are marked empty so that the result counts as a scalar.
      Result = irGen->createOperandCopy(*C);
      Result->flags &= ~OperandBypassRecords;
      uint32_t Lane = C->swizzle[Index[0] < 4 ? Index[0] : 0];
      if (Index[0] >= 4) {
        // Wide vectors keep no swizzle: read the component.
        IRValueInfoPtr V;
        irGen->getOperandValue(C, V);
        auto Info = irGen->makeInfo();
        Info->setComponent(0, V->getComponent(Index[0]));
        Info->componentCount = 1;
        Result = irGen->createOperand(std::move(Info), Flags);
      } else {
        Result->swizzle[0] = Lane;
        Result->swizzle[1] = Result->swizzle[2] = Result->swizzle[3] =
            EmptyLane;
      }
    }
    break;
  }
  default:
    return 0;
  }
  // The mark has to survive the extraction, or a component of a constant would be treated as an
  // ordinary value by the relaxation rules.
  Result->flags |= C->flags & (ConstantMark | OperandWordStorage);
  values[Id] = Result;
  return 1;
}

// Leaves the composite untouched and binds a new value to Id. A vector is rebuilt from its
// components, while other composites are first gathered into one LLVM aggregate and updated with
// insertvalue.
int SPVCodegen::emitCompositeInsert(const uint32_t *Ops, uint32_t,
                                    uint32_t Count, bool SpecOp) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  if (SpecOp)
    ++Ops;
  uint32_t ObjectId = Ops[0], CompositeId = Ops[1];
  const uint32_t *Index = Ops + 2;
  // The opcode word, the type, the result, the object and the composite come first, which makes
  // five words. The object stands before the composite in the instruction.
  uint32_t Indexes = Count - 5;
  const TypeRecord *CT = idTypes.lookup(CompositeId);
  if (!SpecOp && (idTypeIds.lookup(CompositeId) != TypeId ||
                  indexedTypeId(*typeManager, TypeId, Index, Indexes) !=
                      idTypeIds.lookup(ObjectId))) {
    reportError("Invalid SPIR-V module: OpCompositeInsert of a composite of "
                "another type than its result, or indexes out of range or "
                "reaching another type than its object (OpCompositeInsert at "
                "word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  IROperand *Object = getValue(ObjectId);
  IROperand *C = Object ? getValue(CompositeId) : nullptr;
  if (!C || !CT || Indexes == 0)
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  // A composite held at reduced precision keeps it, so that the other components need not be
  // widened for one replaced part.
  if (precisionOf(C) != 0)
    Flags |= CreatorSixteenBit;
  bool Relaxed = Flags & (CreatorSixteenBit | CreatorEightBit);
  bool Integer = integerFlags(Flags);

  if (CT->kind == TypeVector) {
    uint32_t N = CT->operands[1];
    // Specialisation constant operations have not been through the type walk above, so the index
    // is tested here for them.
    if (Index[0] >= N) {
      reportError("Invalid SPIR-V module: composite index " +
                  std::to_string(Index[0]) +
                  " out of range (OpCompositeInsert)");
      return 0;
    }
    IRValueInfoPtr V, O;
    irGen->getOperandValue(C, V);
    irGen->getOperandValue(Object, O);
    Type *Scalar = irGen->getScalarType(Relaxed, Integer);
    auto Info = irGen->makeInfo();
    for (uint32_t I = 0; I < N && I < MaxValueComponents; ++I) {
      // The replaced position takes the object's value and the others the old component. The
      // conversion below brings them to one scalar type, since the two sources may be held at
      // different widths.
      Value *X = I == Index[0] ? O->getComponent(0) : V->getComponent(I);
      if (!X)
        return 0;
      if (X->getType() != Scalar)
        X = irGen->createConversion(X, Scalar, true, true);
      Info->setComponent(I, X);
    }
    Info->componentCount = int32_t(N);
    values[Id] = irGen->createOperand(std::move(Info), Flags);
    return 1;
  }
  // Aggregates: insertvalue into a copy of the whole value.
  auto wholeOf = [&](IROperand *Op, const TypeRecord *T,
                     uint32_t OpId) -> Value * {
    // At least two components mean a matrix held as a component list, the form that
    // emitCompositeExtract and translateCompositeConstruct produce. It is packed into an
    // aggregate, because insertvalue cannot work on the list. The shape comes from the type record
    // if the info does not carry it.
    if (T && T->kind == TypeMatrix && Op->info->componentCount >= 2) {
      unsigned Rows = Op->info->vectorSize, Cols = Op->info->arraySize;
      if (!Rows || !Cols) {
        Cols = T->operands[1];
        Rows = typeManager->getRecord(T->operands[0])->operands[1];
      }
      return irGen->buildMatrixValue(*Op->info, Rows, Cols);
    }
    Value *W = Op->info->value;
    if (W && W->getType()->isPointerTy() && T) {
      const SPVVariableRecord *L = findVariableRecord(OpId);
      return loadTypedValue(*T, W, L,
                            memoryTypeOf(*T, Op->info->storageType, L));
    }
    // A vector object becomes one LLVM vector, the form it has as an element of the aggregate.
    if (T && T->kind == TypeVector) {
      IRValueInfoPtr V;
      irGen->getOperandValue(Op, V);
      return irGen->buildVector(*V, V->getComponentCount());
    }
    if (!W) {
      IRValueInfoPtr V;
      irGen->getOperandValue(Op, V);
      W = V->getComponent(0);
    }
    return W;
  };
  Value *Aggregate = wholeOf(C, CT, CompositeId);
  Value *Obj = wholeOf(Object, idTypes.lookup(ObjectId), ObjectId);
  if (!Aggregate || !Obj || !Aggregate->getType()->isAggregateType())
    return 0;
  SmallVector<unsigned, 8> Path(Index, Index + Indexes);
  Type *Element = ExtractValueInst::getIndexedType(Aggregate->getType(), Path);
  Value *R;
  // A null element means that the path as given is not one insertvalue accepts, normally because
  // the last index selects a vector component. For {1, 2} in an array of vectors, vector 1 is
  // extracted, its lane 2 replaced and the whole vector inserted again at {1}.
  if (!Element) {
    unsigned Lane = Path.pop_back_val();
    Type *Vec = ExtractValueInst::getIndexedType(Aggregate->getType(), Path);
    auto *VT = dyn_cast_or_null<FixedVectorType>(Vec);
    // This also catches an index beyond a fixed array's length: getIndexedType is null for it, and
    // what remains after dropping the last index is then no vector.
    if (!VT || Lane >= VT->getNumElements()) {
      reportError("Invalid SPIR-V module: composite index out of range "
                  "(OpCompositeInsert)");
      return 0;
    }
    Value *Vector = irGen->createExtractValue(Aggregate, Path);
    if (Obj->getType() != VT->getElementType())
      Obj = irGen->createConversion(Obj, VT->getElementType(), true, true);
    Vector = irGen->createInsertElementAt(Vector, Obj, Lane);
    R = irGen->createInsertValue(Aggregate, Vector, Path);
  } else {
    // The same type can be held at different widths, and insertvalue requires an exact match.
    // Aggregates are converted as a whole, scalars and vectors directly.
    if (Obj->getType() != Element) {
      if (Element->isAggregateType() && Obj->getType()->isAggregateType())
        Obj = irGen->convertAggregate(Element, Obj, false, false);
      else
        Obj = irGen->createConversion(Obj, Element, true, true);
    }
    R = irGen->createInsertValue(Aggregate, Obj, Path);
  }
  auto Info = irGen->makeInfo();
  if (CT->kind == TypeMatrix) {
    // The updated matrix is taken apart again into the column-by-column component list, so that
    // later instructions find it in the same form as other matrices. Rows and columns are stored
    // with it, because the flat count of 6 could mean 2x3 or 3x2.
    unsigned Cols = CT->operands[1];
    unsigned Rows = typeManager->getRecord(CT->operands[0])->operands[1];
    for (unsigned Col = 0; Col < Cols; ++Col) {
      Value *Column = irGen->createExtractValue(R, {Col});
      for (unsigned Row = 0; Row < Rows; ++Row)
        Info->setComponent(Col * Rows + Row,
                           irGen->createExtractElement(Column, Row, 0));
    }
    Info->componentCount = int32_t(Cols * Rows);
    Info->vectorSize = Rows;
    Info->arraySize = Cols;
    IROperand *M = irGen->createOperand(std::move(Info), Flags);
    M->flags |= OperandHeldByValue;
    values[Id] = M;
    return 1;
  }
  Info->value = R;
  Info->storageType = R->getType();
  Info->componentCount = 1;
  values[Id] = irGen->createOperand(std::move(Info), Flags);
  return 1;
}

// ---- Bitcast ----

IROperand *SPVCodegen::emitBitcast(IROperand *Operand, uint32_t ResultFlags,
                                   const TypeRecord &Result,
                                   int TargetPrecision) {
  // Collects the kinds on both sides and picks a builtin from them. For a vector result, the
  // component record adds what the flags may not say: in an integer record, operands[2] is
  // non-zero for a signed type.
  const TypeRecord *Component = Result.kind == TypeVector
                                    ? typeManager->getRecord(Result.operands[0])
                                    : nullptr;
  bool ComponentInt = Component && Component->kind == TypeInteger;
  bool RSigned = (ResultFlags & CreatorSigned) ||
                 (ComponentInt && Component->operands[2]);
  bool RUnsigned = (ResultFlags & CreatorUnsigned) ||
                   (ComponentInt && !Component->operands[2]);
  bool RFloat = Component && Component->kind == TypeFloat;
  bool RInteger = RSigned || RUnsigned;
  bool OUnsigned = Operand->flags & OperandUnsigned;
  bool OSigned = Operand->flags & OperandSigned;
  int Count = Result.kind == TypeVector ? int(Result.operands[1]) : 1;
  auto builtin = [&](unsigned Code) {
    return irGen->emitBitcastBuiltin(Operand, Code, TargetPrecision, Count);
  };
  if (OUnsigned || OSigned) {
    if (RInteger) {
      // With equal component counts the bits stay where they are, and only the signedness flag
      // changes. It is changed on a copy, as the operand may be used elsewhere under its own type.
      // Differing counts, such as one 64-bit integer to two 32-bit ones, need the builtin to
      // regroup the bits.
      if (int(Operand->getComponentCount()) == Count) {
        IROperand *Copy = irGen->createOperandCopy(*Operand);
        Copy->flags &= ~(OperandSigned | OperandUnsigned);
        Copy->flags |= RUnsigned ? OperandUnsigned : OperandSigned;
        return Copy;
      }
      return builtin(101);
    }
    return builtin(OUnsigned ? 105 : 104);
  }
  // The operand is not an integer from here on, so the result's kind alone selects the builtin.
  if (RSigned)
    return builtin(102);
  if (RUnsigned)
    return builtin(103);
  if (RFloat)
    return builtin(100);
  // No combination applied. translateConversionInstruction reports the instruction as unsupported
  // on null.
  return nullptr;
}

// ---- Conversion group ----

int SPVCodegen::translateConversionInstruction(const uint32_t *Ops,
                                               uint32_t Opcode,
                                               uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  // Reading through P leaves Ops at the start of the instruction, while P ends up at the source
  // operand.
  const uint32_t *P = Ops;
  readResultWithType(P, TypeId, Id, RT);
  uint32_t SourceId = P[0];
  if (RT && !arithmeticOperandsFit(Opcode, TypeId, P, 1))
    return refuseArithmeticOperands(Opcode);
  IROperand *S = getValue(SourceId);
  if (!S || !RT)
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  bool IsBitcast = Opcode == uint32_t(spv::Op::OpBitcast);
  // T is fixed before the switch, from the operand as it was fetched. The re-signing step for the
  // width conversions keeps the operand's own precision, so T remains valid after it.
  int T = chooseOperandPrecision(SourceId, S, Flags, *RT, IsBitcast);
  IROperand *R = nullptr;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpConvertFToU: R = irGen->emitConversion(S, 20, T); break;
  case spv::Op::OpConvertFToS: R = irGen->emitConversion(S, 17, T); break;
  case spv::Op::OpConvertSToF: R = irGen->emitConversion(S, 16, T); break;
  case spv::Op::OpConvertUToF: R = irGen->emitConversion(S, 19, T); break;
  case spv::Op::OpUConvert:
  case spv::Op::OpSConvert:
  case spv::Op::OpFConvert: {
    // The default applies unless the result has a rounding decoration. The mode matters only when
    // precision is not gained, for instance from 0 to -1; a step from -1 to 0 is exact and passes
    // 0 instead.
    unsigned Rounding = roundingModeRTE;
    if (const SPVDecorationRecord *D = getDecorations(Id))
      if (D->fpRoundingMode != SPVUnset) {
        // Indexed by the SPIR-V rounding mode, in which to-even is 0 and toward-zero is 1. The
        // emitter's codes have these two the other way round, and the modes 2 and 3 agree.
        static const unsigned Map[4] = {1, 0, 2, 3};
        VGPU_ASSERT(D->fpRoundingMode < 4, "rounding mode out of range");
        Rounding = Map[D->fpRoundingMode];
      }
    // The opcode, not the operand's type, decides between sign and zero extension, so an operand
    // of the other signedness is converted first at its own precision. Eight bits of 0xFF must
    // widen to -1 under OpSConvert and to 255 under OpUConvert.
    if (Opcode == uint32_t(spv::Op::OpSConvert) && (S->flags & OperandUnsigned))
      S = irGen->emitConversion(S, 22, precisionOf(S));
    else if (Opcode == uint32_t(spv::Op::OpUConvert) &&
             !(S->flags & OperandUnsigned))
      S = irGen->emitConversion(S, 21, precisionOf(S));
    if (!S)
      return 0;
    // A widening conversion needs no rounding.
    R = irGen->convertOperandPrecision(S, T, precisionOf(S) >= T ? Rounding
                                                                  : 0);
    break;
  }
  case spv::Op::OpQuantizeToF16: R = irGen->emitQuantizeToF16(S); break;
  case spv::Op::OpGenericCastToPtr:
    return 0;
  case spv::Op::OpBitcast:
    R = emitBitcast(S, Flags, *RT, T);
    if (!R)
      return reportUnsupported(Opcode);
    break;
  default:
    return reportUnsupported(Opcode);
  }
  (void)Count;
  if (!R)
    return 0;
  values[Id] = R;
  return 1;
}

// ---- Composite group ----

int SPVCodegen::translateCompositeInstruction(const uint32_t *Ops,
                                              uint32_t Opcode,
                                              uint32_t Count) {
  // OpVectorExtractDynamic and OpTranspose go to the shared handlers for two operands and one
  // operand, which already do the type check, the precision rules and the binding.
  switch (spv::Op(Opcode)) {
  case spv::Op::OpVectorExtractDynamic:
    return translateTwoOperandSpecial(Ops, Opcode);
  case spv::Op::OpVectorInsertDynamic:
    return translateVectorInsertDynamic(Ops);
  case spv::Op::OpVectorShuffle:
    return emitVectorShuffle(Ops, Opcode, Count);
  case spv::Op::OpCompositeConstruct:
    return translateCompositeConstruct(Ops, Opcode, Count);
  case spv::Op::OpCompositeExtract:
    return emitCompositeExtract(Ops, Opcode, Count);
  case spv::Op::OpCompositeInsert:
    return emitCompositeInsert(Ops, Opcode, Count);
  case spv::Op::OpCopyObject:
  case spv::Op::OpCopyLogical:
    return translateCopyObject(Ops, Opcode);
  case spv::Op::OpTranspose:
    return translateSpecialUnary(Ops, Opcode);
  default:
    return reportUnsupported(Opcode);
  }
}

bool SPVCodegen::compositeConstituentsFit(const TypeRecord &RT,
                                          const uint32_t *Ids, uint32_t N) {
  switch (RT.kind) {
  case TypeVector: {
    // Scalars and vectors of the component type, as many components in all.
    uint32_t Components = 0;
    // Vectors contribute their whole length: a 2-component vector and two scalars make 2 + 1 + 1 =
    // 4 and fit a 4-component result. The order of the parts does not matter to the sum.
    for (uint32_t I = 0; I < N; ++I) {
      uint32_t T = idTypeIds.lookup(Ids[I]);
      const TypeRecord *R = idTypes.lookup(Ids[I]);
      if (T == RT.operands[0])
        ++Components;
      else if (R && R->kind == TypeVector && R->operands[0] == RT.operands[0])
        Components += R->operands[1];
      else
        return false;
    }
    return Components == RT.operands[1];
  }
  case TypeMatrix:
  case TypeArray:
    // A matrix needs one constituent per column. For an array the number is left to
    // translateCompositeConstruct, which knows whether the length is a plain constant.
    if (RT.kind == TypeMatrix && N != RT.operands[1])
      return false;
    for (uint32_t I = 0; I < N; ++I)
      if (idTypeIds.lookup(Ids[I]) != RT.operands[0])
        return false;
    return true;
  case TypeStruct:
    // Comparing the counts first keeps members[I] within range in the loop below.
    if (N != RT.members.size())
      return false;
    for (uint32_t I = 0; I < N; ++I)
      if (idTypeIds.lookup(Ids[I]) != RT.members[I].typeId)
        return false;
    return true;
  default:
    return false;
  }
}

int SPVCodegen::translateCompositeConstruct(const uint32_t *Ops, uint32_t,
                                            uint32_t Count) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  if (!RT)
    return 0;
  uint32_t Flags = getResultFlags(TypeId, Id);
  // The constituents follow the opcode word, the type and the result. For arrays that are not in
  // exactLengthArrays, their number is not compared with the recorded length.
  uint32_t N = Count - 3;
  // An array of a plain constant length takes one constituent per element.
  bool CountFits = RT->kind != TypeArray || !exactLengthArrays.count(TypeId) ||
                   N == RT->operands[1];
  if (!CountFits || !compositeConstituentsFit(*RT, Ops, N)) {
    reportError("Invalid SPIR-V module: constituents do not make the result "
                "type (OpCompositeConstruct at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  IROperand *Result;
  switch (RT->kind) {
  case TypeMatrix: {
    uint32_t Q = RT->operands[1];
    uint32_t Rows = typeManager->getRecord(RT->operands[0])->operands[1];
    if (N != Q)
      return 0;
    auto Info = irGen->makeInfo();
    bool Medium = Flags & CreatorSixteenBit;
    int32_t Highest = -1;
    for (uint32_t C = 0; C < Q; ++C) {
      IROperand *Column = getValue(Ops[C]);
      if (!Column)
        return 0;
      // Columns may arrive at different precisions; they are brought to that of the result so that
      // the components of the matrix have one type.
      if ((precisionOf(Column) == -1) != Medium)
        Column = irGen->convertOperandPrecision(Column, Medium ? -1 : 0, 0);
      IRValueInfoPtr V;
      irGen->getOperandValue(Column, V);
      for (uint32_t R = 0; R < Rows; ++R) {
        Value *X = V->getComponent(R);
        if (!X)
          return 0;
        Info->setComponent(C * Rows + R, X);
        Highest = int32_t(C * Rows + R);
      }
    }
    // Highest is the last position written, so 3 columns of 2 rows end at 2 * 2 + 1 = 5 and give a
    // count of 6.
    Info->componentCount = Highest + 1;
    Info->vectorSize = Rows;
    Info->arraySize = Q;
    Result = irGen->createOperand(std::move(Info), Flags);
    Result->flags |= OperandHeldByValue;
    break;
  }
  case TypeVector: {
    // The parts may be scalars and vectors mixed. convertImageTexel receives them in instruction
    // order, together with the result's component count and flags, and fills the info from them.
    SmallVector<IROperand *, 4> Parts;
    for (uint32_t I = 0; I < N; ++I) {
      IROperand *P = getValue(Ops[I]);
      if (!P)
        return 0;
      Parts.push_back(P);
    }
    IRValueInfoPtr Info;
    irGen->convertImageTexel(Info, Parts, RT->operands[1], Flags);
    Result = irGen->createOperand(std::move(Info), Flags);
    break;
  }
  case TypeArray:
  case TypeStruct: {
    Type *Ty = irGen->getOrCreateTypeForId(TypeId, defaultRelaxedPrecision);
    std::vector<IROperand *> Parts;
    std::vector<const TypeRecord *> Types;
    std::vector<uint32_t> Owners;
    for (uint32_t I = 0; I < N; ++I) {
      IROperand *P = getValue(Ops[I]);
      const TypeRecord *PT = idTypes.lookup(Ops[I]);
      if (!P || !PT)
        return 0;
      Parts.push_back(P);
      Types.push_back(PT);
      Owners.push_back(Ops[I]);
    }
    Value *V = assembleBlockValue(Parts, Types, Owners, N, Ty,
                                  RT->kind == TypeArray);
    if (!V)
      return 0;
    auto Info = irGen->makeInfo();
    Info->value = V;
    Info->storageType = V->getType();
    Info->componentCount = 1;
    Result = irGen->createOperand(std::move(Info), Flags);
    break;
  }
  default:
    return 0;
  }
  values[Id] = Result;
  return 1;
}

// The position is known only at run time, so the vector cannot stay a list of components. It is
// packed into an LLVM vector and the new component goes in with a dynamic insertelement.
int SPVCodegen::translateVectorInsertDynamic(const uint32_t *Ops) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  constexpr uint32_t Opcode = uint32_t(spv::Op::OpVectorInsertDynamic);
  if (!RT || !arithmeticOperandsFit(Opcode, TypeId, Ops, 3))
    return refuseArithmeticOperands(Opcode);
  uint32_t K = RT->operands[1];
  IROperand *V = getValue(Ops[0]);
  IROperand *C = V ? getValue(Ops[1]) : nullptr;
  IROperand *I = C ? getValue(Ops[2]) : nullptr;
  if (!I)
    return 0;
  IRValueInfoPtr VV, CV, IV;
  irGen->getOperandValue(V, VV);
  irGen->getOperandValue(C, CV);
  irGen->getOperandValue(I, IV);
  if (I->flags & 2)
    irGen->convertPrecision(*IV, IV, true, false, 0);
  uint32_t Flags = getResultFlags(TypeId, Id);
  // The result follows the precision at which the source vector is held: 2 in the mask field leads
  // to the eight-bit flag and 3 to the sixteen-bit one. The vector type below is chosen from these
  // flags.
  if ((V->flags & OperandPrecisionMask) == 2)
    Flags |= CreatorEightBit;
  else if ((V->flags & OperandPrecisionMask) == 3)
    Flags |= CreatorSixteenBit;
  Type *Ty = irGen->getOrCreateTypeForId(TypeId, Flags & CreatorSixteenBit);
  auto *VT = dyn_cast_or_null<FixedVectorType>(Ty);
  if (!VT || VV->getComponentCount() < 2)
    return 0;
  // Starts undefined, but the loop writes all K lanes before the dynamic insert, so no undefined
  // lane remains.
  Value *Vec = UndefValue::get(VT);
  for (uint32_t L = 0; L < K; ++L) {
    Value *X = VV->getComponent(L);
    if (!X)
      return 0;
    if (X->getType() != VT->getElementType())
      X = irGen->createConversion(X, VT->getElementType(), true, true);
    Vec = irGen->createInsertElementAt(Vec, X, L);
  }
  // The inserted component may be held at another width than the vector, and insertelement demands
  // the element type.
  Value *X = CV->getComponent(0);
  if (X->getType() != VT->getElementType())
    X = irGen->createConversion(X, VT->getElementType(), true, true);
  Vec = irGen->createInsertElement(Vec, X, IV->getComponent(0));
  auto Info = irGen->makeInfo();
  Info->value = Vec;
  Info->storageType = VT;
  Info->componentCount = int32_t(K);
  values[Id] = irGen->createOperand(std::move(Info), Flags);
  return 1;
}

// ---- Arithmetic group ----

int SPVCodegen::translateArithmeticInstruction(const uint32_t *Ops,
                                               uint32_t Opcode,
                                               uint32_t Count) {
  // The first list covers what emitBinaryOperation can express as one arithmetic code. Float
  // remainders, matrix products, the dot product and the opcodes with struct results each have an
  // emitter of their own.
  switch (spv::Op(Opcode)) {
  case spv::Op::OpSNegate:
  case spv::Op::OpFNegate:
    return translateNegate(Ops, Opcode);
  case spv::Op::OpIAdd: case spv::Op::OpFAdd: case spv::Op::OpISub:
  case spv::Op::OpFSub: case spv::Op::OpIMul: case spv::Op::OpFMul:
  case spv::Op::OpUDiv: case spv::Op::OpSDiv: case spv::Op::OpFDiv:
  case spv::Op::OpUMod: case spv::Op::OpSRem: case spv::Op::OpSMod:
  case spv::Op::OpVectorTimesScalar:
    return emitBinaryOperation(Ops, Opcode, Count);
  case spv::Op::OpFRem: case spv::Op::OpFMod:
  case spv::Op::OpMatrixTimesScalar: case spv::Op::OpVectorTimesMatrix:
  case spv::Op::OpMatrixTimesVector: case spv::Op::OpMatrixTimesMatrix:
  case spv::Op::OpOuterProduct: case spv::Op::OpDot:
  case spv::Op::OpIAddCarry: case spv::Op::OpISubBorrow:
  case spv::Op::OpUMulExtended: case spv::Op::OpSMulExtended:
    return translateTwoOperandSpecial(Ops, Opcode);
  default:
    return reportUnsupported(Opcode);
  }
}

int SPVCodegen::translateNegate(const uint32_t *Ops, uint32_t Opcode) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  if (!arithmeticOperandsFit(Opcode, TypeId, Ops, 1))
    return refuseArithmeticOperands(Opcode);
  IROperand *A = getValue(Ops[0]);
  if (!A)
    return 0;
  // The one-operand form of relaxOperandPair: a full-width operand is narrowed when the result is
  // relaxed, or when the operand is a constant whose own id is relaxed, and again only for
  // execution models from 4 on.
  if (precisionOf(A) == 0 && executionModel >= 4 &&
      (isRelaxed(Id) || (marked(A) && isRelaxed(Ops[0]))))
    A = irGen->convertOperandPrecision(A, -1, 0);
  IROperand *R = irGen->emitNegate(A);
  if (!R)
    return 0;
  values[Id] = R;
  return 1;
}

int SPVCodegen::translateTwoOperandSpecial(const uint32_t *Ops,
                                           uint32_t Opcode) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  if (!arithmeticOperandsFit(Opcode, TypeId, Ops, 2))
    return refuseArithmeticOperands(Opcode);
  uint32_t AId = Ops[0], BId = Ops[1];
  IROperand *A = getValue(AId), *B = A ? getValue(BId) : nullptr;
  if (!A || !B)
    return 0;
  auto eligible = [&](uint32_t OpId) {
    const TypeRecord *T = idTypes.lookup(OpId);
    return T && is32BitNumericType(*T);
  };
  // Has to be worked out before relaxOperandPair, which may narrow A and B and so change what
  // precisionOf reports. Only the carry and borrow cases use it, as the negated last argument. An
  // operand counts if its declared type is 32 bits wide but it is held at sixteen.
  bool Medium = (precisionOf(A) == -1 && eligible(AId)) ||
                (precisionOf(B) == -1 && eligible(BId));
  if (executionModel >= 4) {
    if (isRelaxed(AId) || isRelaxed(BId))
      Medium = true;
    else if (getDecorations(Id))
      Medium |= isRelaxed(Id);
  }
  relaxOperandPair(A, B, AId, BId, Id);
  IROperand *R = nullptr;
  switch (spv::Op(Opcode)) {
  // The flag separates the two remainders. OpFRem takes the dividend's sign and OpFMod the
  // divisor's: for -5.5 and 2 they give -1.5 and 0.5.
  case spv::Op::OpFRem: R = irGen->emitFMod(A, B, true); break;
  case spv::Op::OpFMod: R = irGen->emitFMod(A, B, false); break;
  case spv::Op::OpMatrixTimesScalar:
    R = irGen->emitMatrixTimesScalar(A, B);
    break;
  case spv::Op::OpVectorTimesMatrix:
    R = irGen->emitVectorTimesMatrix(A, B);
    break;
  case spv::Op::OpMatrixTimesVector:
    R = irGen->emitMatrixTimesVector(A, B);
    break;
  case spv::Op::OpMatrixTimesMatrix:
    R = irGen->emitMatrixTimesMatrix(A, B);
    break;
  case spv::Op::OpOuterProduct: R = irGen->emitOuterProduct(A, B); break;
  case spv::Op::OpDot: R = irGen->emitGeometricBuiltin(A, B, 140, false); break;
  case spv::Op::OpIAddCarry:
    // The result is a struct of two members, so its type id is passed along for the emitter.
    // arithmeticOperandsFit has already confirmed the two equal integer members.
    R = irGen->emitAddCarrySubBorrow(A, B, nullptr, 116, int32_t(TypeId),
                                     !Medium);
    break;
  case spv::Op::OpISubBorrow:
    R = irGen->emitAddCarrySubBorrow(A, B, nullptr, 117, int32_t(TypeId),
                                     !Medium);
    break;
  case spv::Op::OpUMulExtended:
    R = irGen->emitMulExtended(A, B, nullptr, nullptr, 118, int32_t(TypeId));
    break;
  case spv::Op::OpSMulExtended:
    R = irGen->emitMulExtended(A, B, nullptr, nullptr, 119, int32_t(TypeId));
    break;
  case spv::Op::OpVectorExtractDynamic: {
    // An index whose value is known is tested at compile time, and that includes values recorded
    // by emitBinaryOperation's folding. For a 4-component vector, index 3 goes on to the dynamic
    // extract, whereas 4 is replaced by an undefined component.
    const TypeRecord *VT = idTypes.lookup(AId);
    if (auto C = constantIntValues.find(BId);
        C != constantIntValues.end() && VT && VT->kind == TypeVector &&
        C->second >= VT->operands[1]) {
      // An index past the end reads an undefined value.
      auto Info = irGen->makeInfo();
      Info->setComponent(0, UndefValue::get(irGen->getOrCreateTypeForId(
                                TypeId, precisionOf(A) != 0)));
      Info->componentCount = 1;
      R = irGen->createOperand(std::move(Info), getResultFlags(TypeId, Id));
      break;
    }
    R = irGen->emitDynamicIndex(A, B);
    break;
  }
  default:
    return 0;
  }
  if (!R)
    return 0;
  values[Id] = R;
  return 1;
}

// Serves two groups: OpLogicalNot from the relational one and OpTranspose from the composite one.
// The precision rule is the same as in translateNegate.
int SPVCodegen::translateSpecialUnary(const uint32_t *Ops, uint32_t Opcode) {
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  if (!arithmeticOperandsFit(Opcode, TypeId, Ops, 1))
    return refuseArithmeticOperands(Opcode);
  IROperand *A = getValue(Ops[0]);
  if (!A)
    return 0;
  if (precisionOf(A) == 0 && executionModel >= 4 &&
      (isRelaxed(Id) || (marked(A) && isRelaxed(Ops[0]))))
    A = irGen->convertOperandPrecision(A, -1, 0);
  IROperand *R;
  if (Opcode == uint32_t(spv::Op::OpLogicalNot))
    R = irGen->emitLogicalNot(A);
  else if (Opcode == uint32_t(spv::Op::OpTranspose))
    R = irGen->emitTranspose(A);
  else
    return 0;
  if (!R)
    return 0;
  values[Id] = R;
  return 1;
}

// ---- Bit group ----

int SPVCodegen::translateBitInstruction(const uint32_t *Ops, uint32_t Opcode,
                                        uint32_t Count) {
  // Relies on SPIR-V numbering the three shifts and the three bitwise opcodes consecutively, from
  // OpShiftRightLogical to OpBitwiseAnd. OpNot and the bit field opcodes lie outside the range.
  if (Opcode >= uint32_t(spv::Op::OpShiftRightLogical) &&
      Opcode <= uint32_t(spv::Op::OpBitwiseAnd))
    return emitBinaryOperation(Ops, Opcode, Count);
  uint32_t TypeId, Id;
  readResult(Ops, TypeId, Id);
  uint32_t N = Count - 3;
  if (!arithmeticOperandsFit(Opcode, TypeId, Ops, N))
    return refuseArithmeticOperands(Opcode);
  uint32_t R = getResultFlags(TypeId, Id);
  IROperand *Arg[4] = {};
  // Fetches at most four operands, the number OpBitFieldInsert has. Entries beyond N stay null,
  // which is why the cases with several operands test N before using them.
  for (uint32_t I = 0; I < N && I < 4; ++I)
    if (!(Arg[I] = getValue(Ops[I])))
      return 0;
  IROperand *Result = nullptr;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpNot: Result = irGen->emitBitwiseNot(Arg[0]); break;
  case spv::Op::OpBitFieldInsert:
    if (N < 4)
      return 0;
    Result = irGen->emitBitfieldInsert(Arg[0], Arg[1], Arg[2], Arg[3], false);
    break;
  case spv::Op::OpBitFieldSExtract:
  case spv::Op::OpBitFieldUExtract: {
    if (N < 3)
      return 0;
    // The base is brought to the result's precision before the field is cut out; the offset and
    // count are passed on as they were fetched. The last argument of the extract is true for the
    // zero-extending form.
    IROperand *Base = irGen->convertOperandPrecision(
        Arg[0], R & CreatorSixteenBit ? -1 : 0, 0);
    Result = irGen->emitBitfieldExtract(
        Base, Arg[1], Arg[2], Opcode == uint32_t(spv::Op::OpBitFieldUExtract));
    break;
  }
  case spv::Op::OpBitReverse: {
    // A reversal depends on the width: 1 becomes 0x80000000 over 32 bits but 0x8000 over 16. The
    // medium form therefore needs both an operand held at sixteen bits and a relaxed operand id.
    bool Medium = precisionOf(Arg[0]) == -1 && isRelaxed(Ops[0]);
    Result = irGen->emitBitfieldReverse(Arg[0], !Medium);
    break;
  }
  case spv::Op::OpBitCount: Result = irGen->emitBitCount(Arg[0]); break;
  default:
    return reportUnsupported(Opcode);
  }
  if (!Result)
    return 0;
  values[Id] = Result;
  return 1;
}

// ---- Relational and logical group ----

// Reads the result and the first operand and binds what Emit makes of the
// operand; 0 when either is missing.
template <typename EmitFn>
static int bindUnaryResult(SPVCodegen &G, const uint32_t *Ops, EmitFn Emit) {
  // Emit runs only when the operand exists, and a null from it leaves the id unbound. Being a free
  // function, it uses readResult, getValue and values from outside the class, so these must stay
  // accessible.
  uint32_t TypeId, Id;
  G.readResult(Ops, TypeId, Id);
  IROperand *A = G.getValue(Ops[0]);
  IROperand *R = A ? Emit(A) : nullptr;
  if (!R)
    return 0;
  G.values[Id] = R;
  return 1;
}

int SPVCodegen::translateAnyAll(const uint32_t *Ops, uint32_t Opcode) {
  unsigned Code = Opcode == uint32_t(spv::Op::OpAny) ? 155 : 156;
  // Ops has not been advanced at this point, so the type is Ops[0] and the operand Ops[2].
  // bindUnaryResult then reads the result ids again from the same start.
  if (!arithmeticOperandsFit(Opcode, Ops[0], Ops + 2, 1))
    return refuseArithmeticOperands(Opcode);
  return bindUnaryResult(*this, Ops, [&](IROperand *A) {
    return irGen->emitAnyAll(A, Code);
  });
}

int SPVCodegen::translateFloatClassTest(const uint32_t *Ops, uint32_t Opcode) {
  bool Nan = Opcode == uint32_t(spv::Op::OpIsNan);
  if (!arithmeticOperandsFit(Opcode, Ops[0], Ops + 2, 1))
    return refuseArithmeticOperands(Opcode);
  return bindUnaryResult(*this, Ops, [&](IROperand *A) {
    return Nan ? irGen->emitIsNan(A) : irGen->emitIsInf(A);
  });
}

int SPVCodegen::translateRelationalInstruction(const uint32_t *Ops,
                                               uint32_t Opcode,
                                               uint32_t Count) {
  switch (spv::Op(Opcode)) {
  case spv::Op::OpAny:
  case spv::Op::OpAll:
    return translateAnyAll(Ops, Opcode);
  case spv::Op::OpIsNan:
  case spv::Op::OpIsInf:
    return translateFloatClassTest(Ops, Opcode);
  case spv::Op::OpLogicalOr:
  case spv::Op::OpLogicalAnd:
    return emitLogicalBinary(Ops, Opcode, Count);
  case spv::Op::OpLogicalNot:
    return translateSpecialUnary(Ops, Opcode);
  case spv::Op::OpSelect:
    return emitSelect(Ops, Opcode, Count);
  // A logical equality that fails is also reported as unsupported, unlike the numeric comparisons
  // below, which return 0 after the report emitComparison may have made.
  case spv::Op::OpLogicalEqual: case spv::Op::OpLogicalNotEqual:
    if (emitComparison(Ops, Opcode, Count))
      return 1;
    return reportUnsupported(Opcode);
  default:
    // The integer and float comparisons are numbered consecutively between these two opcodes, and
    // each of them has a row in emitComparison's table.
    if (Opcode >= uint32_t(spv::Op::OpIEqual) &&
        Opcode <= uint32_t(spv::Op::OpFUnordGreaterThanEqual))
      return emitComparison(Ops, Opcode, Count) ? 1 : 0;
    // OpLessOrGreater and the class tests without an emitter.
    return reportUnsupported(Opcode);
  }
}

// ---- Derivative group ----

int SPVCodegen::translateDerivativeInstruction(const uint32_t *Ops,
                                               uint32_t Opcode, uint32_t) {
  // Coarse derivatives are the plain ones.
  bool Fine = false, Width = false;
  // Code selects the direction, 151 for x and 152 for y. The fwidth opcodes leave it at 151, where
  // it has no effect, because the Width branch at the end does not pass it on.
  unsigned Code = 151;
  switch (spv::Op(Opcode)) {
  case spv::Op::OpDPdx: case spv::Op::OpDPdxCoarse: break;
  case spv::Op::OpDPdy: case spv::Op::OpDPdyCoarse: Code = 152; break;
  case spv::Op::OpDPdxFine: Fine = true; break;
  case spv::Op::OpDPdyFine: Code = 152; Fine = true; break;
  case spv::Op::OpFwidth: case spv::Op::OpFwidthCoarse: Width = true; break;
  case spv::Op::OpFwidthFine: Width = Fine = true; break;
  default:
    return reportUnsupported(Opcode);
  }
  // Neighbouring invocations of a quad exist only for fragments.
  if (executionModel != 4) {
    reportError(std::string("Invalid SPIR-V module: a derivative outside a "
                            "fragment shader (") +
                spvgrammar::getOpcodeName(Opcode) + " at word " +
                std::to_string(currentWord) + ")");
    return 0;
  }
  // As in translateAnyAll, the operand is checked at Ops[2] before the ids are read. The stage
  // test comes first, so a derivative in another stage is reported as such even if its types are
  // wrong too.
  if (!arithmeticOperandsFit(Opcode, Ops[0], Ops + 2, 1))
    return refuseArithmeticOperands(Opcode);
  return bindUnaryResult(*this, Ops, [&](IROperand *P) {
    return Width ? irGen->emitFwidth(P, nullptr, Fine)
                 : irGen->emitDerivative(P, nullptr, Code, Fine);
  });
}
