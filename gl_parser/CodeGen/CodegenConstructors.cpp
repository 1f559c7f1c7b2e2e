//===- CodegenConstructors.cpp - Constructors and constant values -------===//
//
// Scalar, vector, array and combined-sampler constructors, the folding of
// adjacent constant arguments, the matrix-from-matrix copy and the builders
// that turn front-end constant values into LLVM constants.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>

using namespace llvm;

namespace {

// The family decides which sign bits the result carries and whether booleans are converted on the
// way in or out.
enum ConstructorFamily { FamilyFloat, FamilyInt, FamilyUint, FamilyBool };

// Sorts a constructor operator by the value ranges below. Whatever matches none of them counts as
// float, so 183 gives FamilyInt, 186 FamilyUint, 180 FamilyBool and 190 FamilyFloat. The operator
// is not validated here; vectorConstructorFoldsArguments has asserted its range before.
ConstructorFamily constructorFamily(int32_t Op) {
  if (Op == EOpConstructInt || (Op >= 182 && Op <= 184))
    return FamilyInt;
  if (Op == EOpConstructUInt || (Op >= 185 && Op <= 187))
    return FamilyUint;
  if (Op == EOpConstructBool || (Op >= 179 && Op <= 181))
    return FamilyBool;
  return FamilyFloat;
}

// Components of a scalar or vector symbol-type code; 0 for the others.
unsigned typeCodeComponents(uint32_t Code) {
  // Codes 0 to 3 stand for 1 to 4 components. The two later groups start at 2 components, so code
  // 8 gives 8 - 5 = 3 and code 12 gives 12 - 8 = 4. Codes 4 to 6 and those above 12 reach the
  // final 0.
  if (Code <= 3)
    return Code + 1;
  if (Code >= 7 && Code <= 9)
    return Code - 5;
  if (Code >= 10 && Code <= 12)
    return Code - 8;
  return 0;
}

} // namespace

// Works on a copy, so the caller's type keeps its dimensions. All the array records are cleared
// together: an int[2][3] becomes a plain int, not an int[3]. Callers that need one level at a time
// must count levels themselves, as makeArrayConstant does with Positions.
TSlType Codegen::elementTypeOf(const TSlType &Type) {
  TSlType E(Type);
  E.setArrayWord(0);
  E.setArraySize(0);
  E.setArraySizes(nullptr);
  return E;
}

// Translates creator flags into operand flags. The width is a small number in the low bits (2, 3
// or 0) and the eight-bit flag wins if both widths are set; sign and boolean bits are then added
// independently of each other.
uint32_t Codegen::operandFlagsOf(uint32_t CreatorFlags) {
  uint32_t F = (CreatorFlags & CreatorEightBit)     ? 2
               : (CreatorFlags & CreatorSixteenBit) ? 3
                                                    : 0;
  if (CreatorFlags & CreatorSigned)
    F |= OperandSigned;
  if (CreatorFlags & CreatorUnsigned)
    F |= OperandUnsigned;
  if (CreatorFlags & CreatorBoolean)
    F |= OperandBoolean;
  return F;
}

// Constructors nest once per tree level (float(float(...))): the arguments
// are generated in this small frame, and the large frames of what comes
// before and after them are not on the stack while they are.
void Codegen::constructVector(TAstAggregateNode *Node,
                              TAstAggregateNode::TNodeList &Args) {
  // Folding rewrites Args in place, so it has to come before the arguments are dispatched;
  // finishVectorConstructor then sees the merged list and expects one operand for each remaining
  // entry.
  if (vectorConstructorFoldsArguments(Node))
    foldConstantArguments(Args);
  // The stack height before any argument runs, which lets finishVectorConstructor check that the
  // arguments left exactly their own operands above it.
  size_t Depth = Operands.size();
  // When generation has failed, nothing is assembled and no result operand is pushed.
  if (dispatchArguments(Args))
    finishVectorConstructor(Node, Args, Depth);
}

// Does not stop at the first argument that fails: the whole list is dispatched and the shared
// Success flag is read once at the end. A failure from before this call therefore also returns
// false.
bool Codegen::dispatchArguments(TAstAggregateNode::TNodeList &Args) {
  for (TAstNode *A : Args)
    dispatch(A);
  return Success;
}

// Folding pays only where several components are put together, so a scalar result (1 component)
// and a type code without a component count (0) answer false. The asserts also guard the
// constructor as a whole, since this runs before any argument is generated.
bool Codegen::vectorConstructorFoldsArguments(TAstAggregateNode *Node) {
  const TSlType &T = Node->getType();
  SymbolType ST;
  IRGenerator->makeSymbolType(ST, T);
  VGPU_ASSERT(T.getPrecision() != 0, "constructor type without precision");
  int32_t Op = Node->getOp();
  VGPU_ASSERT(Op >= EOpConstructInt && Op <= 187,
              "vector constructor of another operator");
  return typeCodeComponents(ST.typeCode) >= 2;
}

// Takes the arguments' operands off the stack and pushes one operand in their place. An array
// result is either the argument itself or a newly built array; a scalar or vector result first has
// its arguments converted between booleans and numbers, and is then assembled from their
// components.
void Codegen::finishVectorConstructor(TAstAggregateNode *Node,
                                      TAstAggregateNode::TNodeList &Args,
                                      size_t Depth) {
  LLVMIRGen &G = *IRGenerator;
  const TSlType &T = Node->getType();
  SymbolType ST;
  G.makeSymbolType(ST, T);
  uint32_t Flags = 0;
  G.getTypeOperandFlags(T, Flags);
  int32_t Op = Node->getOp();

  // Below version 300 the sign bits are cleared instead of set, so an int or uint constructor goes
  // on without an integer flag and the scalar type below is requested as non-integer.
  bool Native = Version >= 300;
  ConstructorFamily Family = constructorFamily(Op);
  auto SetBit = [&](uint32_t Bit) {
    Flags = Native ? (Flags | Bit) : (Flags & ~Bit);
  };
  // Bool shares the signed bit with int: its components are first put together as numbers and
  // turned into booleans at the very end.
  if (Family == FamilyInt || Family == FamilyBool)
    SetBit(CreatorSigned);
  else if (Family == FamilyUint)
    SetBit(CreatorUnsigned);
  // A bool result has no sixteen-bit form here, whatever precision its type was given.
  if (T.getBasicType() == EbtBool)
    Flags &= ~CreatorSixteenBit;

  unsigned Count = typeCodeComponents(ST.typeCode);
  // A mismatch would make the pops below take operands that belong to an enclosing expression.
  VGPU_ASSERT(Operands.size() == Depth + Args.size(),
              "constructor argument without an operand");
  // From here on this local list hides the member stack of the same name; popOperand and
  // pushOperand still work on the stack.
  std::vector<IROperand *> Operands(Args.size());
  // The last argument is on top of the stack, so the list is filled from its end: with three
  // arguments the pops go to positions 2, 1 and 0, which restores source order.
  for (size_t I = Args.size(); I-- > 0;)
    Operands[I] = popOperand();
  // The result counts as constant only if all the arguments carry OperandRelaxed. An empty list
  // starts as false, since otherwise the loop would leave it true.
  bool Constant = !Operands.empty();
  for (IROperand *O : Operands)
    Constant &= (O->flags & OperandRelaxed) != 0;

  // An array constructor of one array of its own shape is a copy: its value
  // is the argument's. One of an array with a level less (int[1][2] of an
  // int[2]) builds the outer level like any other.
  if (ST.hasArraySizes() && Args.size() == 1)
    if (TAstTypedNode *Only = Args[0]->getAsTyped();
        Only && Only->getType().getArrayDimensionCount() ==
                    T.getArrayDimensionCount()) {
      // The operand object itself goes back on the stack, with its own flags and no copy made.
      pushOperand(Operands[0]);
      return;
    }
  IRValueInfoPtr Info;
  if (ST.hasArraySizes()) {
    SymbolType Element;
    // The element type has no dimensions left; Dims carries them all, so the helper gets shape and
    // element separately.
    G.makeSymbolType(Element, elementTypeOf(T));
    std::vector<uint32_t> Dims(ST.arraySizes->begin(), ST.arraySizes->end());
    G.createArrayOfArraysValue(Info, Element, Dims, Operands,
                               operandFlagsOf(Flags));
    // The value can be null or a constant, and only an instruction can carry the precise and
    // invariant marks. This must happen before Info is moved into the operand below.
    if (auto *I = dyn_cast_or_null<Instruction>(Info->value))
      G.setPreciseInvariant(I, T.getFlagByte1(), T.getFlagByte0());
    IROperand *R = G.createOperand(std::move(Info), Flags);
    if (Constant)
      R->flags |= OperandRelaxed;
    pushOperand(R);
    return;
  }

  // A bool built from numbers tests each number against zero; converting a
  // float to an integer first would turn 0.5 into false.
  if (Family == FamilyBool)
    for (IROperand *&O : Operands)
      if (!(O->flags & OperandBoolean) &&
          !(O->flags & (OperandSigned | OperandUnsigned)))
        O = G.emitConvertToBool(O);
  // Booleans that become numbers are 0 or 1 of the result's scalar type.
  if (Family != FamilyBool) {
    // Read only now, because the version and bool adjustments above may have changed the width and
    // sign bits.
    Type *Scalar = G.getScalarType(Flags & CreatorSixteenBit,
                                   Flags & (CreatorSigned | CreatorUnsigned));
    for (IROperand *&O : Operands) {
      if (!(O->flags & OperandBoolean))
        continue;
      IRValueInfoPtr V;
      G.getOperandValue(O, V);
      auto Numbers = IRGenerator->makeInfo();
      // Converted one component at a time, so a bvec3 argument stays three components. The source
      // is passed as unsigned because a one-bit true read as signed would be -1 instead of 1.
      for (int I = 0; I < V->componentCount; ++I)
        Numbers->setComponent(
            unsigned(I), G.createConversion(V->getComponent(unsigned(I)),
                                            Scalar, false, false));
      Numbers->componentCount = V->componentCount;
      // The boolean bit is dropped from the replacement, since it now holds numbers and must not
      // be treated as a bool again.
      O = G.createOperand(std::move(Numbers), Flags & ~CreatorBoolean);
    }
  }

  // Info is still empty on this path and is filled here from the operands. A type code without a
  // component count still asks for one component.
  G.convertImageTexel(Info, Operands, std::max(Count, 1u), Flags);
  IROperand *R = G.createOperand(std::move(Info), Flags);
  if (Constant)
    R->flags |= OperandRelaxed;
  // R now names the operand returned by the conversion, so the relaxed flag set on the assembled
  // numbers has to be set again on it.
  if (Family == FamilyBool) {
    R = G.emitConvertToBool(R);
    if (Constant)
      R->flags |= OperandRelaxed;
  }
  pushOperand(R);
}

// Merges runs of neighbouring scalar and vector constants into single constants of at most four
// components. For (1.0, 2.0, x, 3.0) the first two become one two-component constant, x ends the
// run, and 3.0 stays because nothing follows it; the list ends with three entries.
void Codegen::foldConstantArguments(TAstAggregateNode::TNodeList &Args) {
  auto ConstantOf = [](TAstNode *N) -> TAstConstantNode * {
    return N ? N->getAsConstant() : nullptr;
  };
  size_t I = 0;
  while (I < Args.size()) {
    TAstConstantNode *First = ConstantOf(Args[I]);
    // A run cannot start at an array, matrix or structure, at a constant that already fills four
    // components, or at the last argument, which has no neighbour to merge with.
    if (!First || First->getType().isArray() || First->getType().isMatrix() ||
        First->getType().getStruct() || First->getComponentCount() > 3 ||
        I + 1 == Args.size()) {
      ++I;
      continue;
    }
    int Sum = First->getComponentCount();
    size_t End = I + 1;
    // A neighbour is taken whole or not at all. After a two-component constant, a three-component
    // one would make 5 and ends the run, but it can start the next run itself.
    while (End < Args.size() && Sum < 4) {
      TAstConstantNode *Next = ConstantOf(Args[End]);
      if (!Next || Next->getType().isArray() || Next->getType().isMatrix() ||
          Next->getType().getStruct() ||
          Sum + Next->getComponentCount() > 4)
        break;
      Sum += Next->getComponentCount();
      ++End;
    }
    // Nothing joined the first constant, so its node stays as it is.
    if (End - I < 2) {
      ++I;
      continue;
    }
    // Raw memory from the global pool, which is why the elements are constructed in place below
    // and never deleted here. Sum is exactly the number of values the copy loop writes.
    auto *Values = static_cast<ConstantUnion *>(
        GetGlobalPoolAllocator().allocate(sizeof(ConstantUnion) * Sum));
    uint32_t Precision = 0;
    int K = 0;
    for (size_t J = I; J < End; ++J) {
      TAstConstantNode *C = Args[J]->getAsConstant();
      for (int E = 0; E < C->getComponentCount(); ++E)
        new (&Values[K++]) ConstantUnion(C->getUnionArrayPointer()[E]);
      // The merged constant takes the numerically highest precision found in the run.
      Precision = std::max(Precision, C->getPrecision());
    }
    TSlType Type(Args[End - 1]->getAsConstant()->getType());
    Type.setSize(Sum);
    Type.setQualifier(EvqConst);
    Type.setPrecision(Precision);
    auto *Merged = new TAstConstantNode(Values, Type);
    Merged->setLine(First->getLine());
    // The merged node takes the first slot and the rest of the run is erased. End is exclusive: a
    // run from 1 with End 4 removes positions 2 and 3. Stepping past the merged node is right
    // because its run already ended at four components or at something that could not join.
    Args[I] = Merged;
    Args.erase(Args.begin() + I + 1, Args.begin() + End);
    ++I;
  }
}

// Reverses in place and leaves deeper operands alone: with a, b, c, d on the stack and a count of
// 3 the order becomes a, d, c, b. A count of 0 or 1 changes nothing.
void Codegen::reverseTopOperands(unsigned Count) {
  VGPU_ASSERT(Count <= Operands.size(),
              "reversing more operands than the stack holds");
  std::reverse(Operands.end() - Count, Operands.end());
}

// Builds one operand out of two: the texture's info is the main info and the sampler's info rides
// along as extraInfo. The result keeps the texture's symbol.
void Codegen::constructSampler(TAstAggregateNode *Node, TAstAggregateNode::TNodeList &Args) {
  VGPU_ASSERT(Args.size() == 2, "combined sampler without two arguments");
  for (TAstNode *A : Args)
    dispatch(A);
  if (!Success)
    return;
  // The sampler is the second argument, so it is on top and must be popped first.
  IROperand *Sampler = popOperand();
  IROperand *Texture = popOperand();
  VGPU_ASSERT(Sampler && Texture && Sampler->info && Texture->info,
              "combined sampler without its operands");
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(Node->getType(), Flags);
  // Both infos are copied, so changing the combined operand later does not alter the texture or
  // sampler operand it came from.
  IROperand *R = IRGenerator->createOperand(
      IRGenerator->makeInfo(*Texture->info), Flags, Texture->symbol);
  R->extraInfo = IRGenerator->makeInfo(*Sampler->info);
  pushOperand(R);
}

// Pops the source matrix and writes the result into the memory at Dest, one column per store; no
// operand is pushed. Positions the source does not have come from the identity matrix: building
// 3x3 from 2x2, column 2 row 2 becomes 1 and column 2 row 0 becomes 0.
void Codegen::constructMatrixFromMatrix(Value *Dest, unsigned Columns,
                                        unsigned Rows, uint32_t Flags) {
  LLVMIRGen &G = *IRGenerator;
  bool Integer = Flags & (CreatorSigned | CreatorUnsigned);
  Type *Scalar = G.getScalarType(Flags & CreatorSixteenBit, Integer);
  auto *ColumnTy = FixedVectorType::get(Scalar, Rows);
  auto *MatrixTy = ArrayType::get(ColumnTy, Columns);

  IROperand *Source = popOperand();
  VGPU_ASSERT(Source && Source->info, "matrix copy without a source");
  IRValueInfoPtr V;
  G.getOperandValue(Source, V);
  // The fetched value may not state its shape; a zero there falls back to the shape recorded on
  // the source operand.
  unsigned SourceRows = V->vectorSize ? V->vectorSize : Source->info->vectorSize;
  unsigned SourceCols = V->arraySize ? V->arraySize : Source->info->arraySize;
  // The loop below indexes single components, so the value has to be split into exactly rows times
  // columns of them.
  VGPU_ASSERT(SourceRows && SourceCols &&
                  unsigned(std::max(V->componentCount, 0)) ==
                      SourceRows * SourceCols,
              "matrix copy from something that is no matrix");
  bool SourceSigned = !(Source->flags & OperandUnsigned);
  bool DestSigned = !(Flags & CreatorUnsigned);
  Constant *Zero = Integer ? ConstantInt::get(Scalar, 0)
                           : ConstantFP::get(Scalar, 0.0);
  Constant *One = Integer ? ConstantInt::get(Scalar, 1)
                          : ConstantFP::get(Scalar, 1.0);
  for (unsigned C = 0; C < Columns; ++C) {
    Value *Address = G.createElementPointerAt(MatrixTy, Dest, C);
    Value *Column = UndefValue::get(ColumnTy);
    for (unsigned R = 0; R < Rows; ++R) {
      Value *E;
      // The source is column-major with its own row count as the step. Taking 2x2 out of 3x3,
      // column 1 row 0 is component 1 * 3 + 0 = 3; stepping by the destination's rows would pick
      // component 2.
      if (C < SourceCols && R < SourceRows)
        E = V->getComponent(C * SourceRows + R);
      else
        E = R == C ? One : Zero;
      // Only source components can differ in type, since Zero and One were made in the destination
      // scalar.
      if (E->getType() != Scalar) {
        E = G.createConversion(E, Scalar, SourceSigned, DestSigned);
        VGPU_ASSERT(E, "matrix element conversion failed");
      }
      Column = G.createInsertElementAt(Column, E, R);
    }
    G.createStore(Column, Address);
  }
}

// ---- Constant builders ----

// The dimension list of an array type; one of its size when it has none.
static TArraySizes *arrayDimensionsOf(const TSlType &T) {
  // This is the type's own list, not a copy, so callers may only read it.
  if (T.getArraySizes() && !T.getArraySizes()->empty())
    return T.getArraySizes();
  TArraySizes *Dims = newPoolObject<TArraySizes>();
  Dims->push_back(uint32_t(T.getArraySize()));
  return Dims;
}

// Anything that is not sixteen-bit gets code 3, eight-bit included.
static uint32_t constantPrecisionCode(uint32_t Flags) {
  return (Flags & CreatorSixteenBit) ? 2 : 3;
}

// Every builder below ends up here for its values. Index is one cursor shared by reference and
// each scalar moves it by one, so nested shapes read the flat value list in declaration order: a
// structure of a vec2 and a float[2] takes values 0 and 1, then 2 and 3.
Constant *Codegen::makeScalarConstant(const ConstantUnion *Values,
                                      unsigned &Index, const TSlType &Type,
                                      llvm::Type *&ResultTy) {
  uint32_t Flags = 0;
  IRGenerator->getTypeOperandFlags(Type, Flags);
  bool Integer = Flags & (CreatorSigned | CreatorUnsigned);
  const ConstantUnion &E = Values[Index++];
  // A value's own basic type has priority; the declared type is used only when the value records
  // none (0).
  uint32_t Basic = E.getType() ? E.getType() : Type.getBasicType();
  uint32_t Word = E.getBits();
  Constant *C = IRGenerator->createScalarConstant(
      Integer, Basic, &Word, constantPrecisionCode(Flags));
  ResultTy = C->getType();
  return C;
}

// Lanes is an optional output: it is cleared and then receives the component constants, which
// visitConstant uses as the operand's components. With a null pointer a local list serves instead.
Constant *Codegen::makeVectorConstant(const ConstantUnion *Values,
                                      unsigned &Index, const TSlType &Type,
                                      llvm::Type *&ResultTy,
                                      SmallVectorImpl<Constant *> *Lanes) {
  SmallVector<Constant *, 4> Own;
  SmallVectorImpl<Constant *> &List = Lanes ? *Lanes : Own;
  List.clear();
  for (int I = 0; I < Type.getSize(); ++I) {
    // The scalar builder gets the vector's type, from which it reads only the flags and the basic
    // type.
    llvm::Type *Ignored = nullptr;
    List.push_back(makeScalarConstant(Values, Index, Type, Ignored));
  }
  Constant *C = ConstantVector::get(List);
  ResultTy = C->getType();
  return C;
}

// The size is the number of columns, and values are stored column after column. With 2 columns of
// 3 rows, values 0 to 2 form the first column and 3 to 5 the second. The result is an array of
// column vectors.
Constant *Codegen::makeMatrixConstant(const ConstantUnion *Values,
                                      unsigned &Index, const TSlType &Type,
                                      llvm::Type *&ResultTy) {
  std::vector<Constant *> Columns;
  llvm::Type *ColumnTy = nullptr;
  for (int C = 0; C < Type.getSize(); ++C) {
    std::vector<Constant *> Lanes;
    for (int R = 0; R < Type.getMatrixRows(); ++R) {
      llvm::Type *Ignored = nullptr;
      Lanes.push_back(makeScalarConstant(Values, Index, Type, Ignored));
    }
    Columns.push_back(ConstantVector::get(Lanes));
    ColumnTy = Columns.back()->getType();
  }
  VGPU_ASSERT(ColumnTy, "matrix constant without columns");
  auto *Ty = ArrayType::get(ColumnTy, Columns.size());
  ResultTy = Ty;
  return ConstantArray::get(Ty, Columns);
}

// Picks the builder for something that is not an array; callers deal with array types first. The
// order of the tests matters little for plain types, but a structure must be caught before its
// basic type is asserted as a numeric or boolean one.
Constant *Codegen::makeElementConstant(const ConstantUnion *Values,
                                       unsigned &Index, const TSlType &Type,
                                       llvm::Type *&ResultTy) {
  if (Type.getStruct())
    return makeStructConstant(Values, Index, Type, ResultTy);
  if (Type.isMatrix())
    return makeMatrixConstant(Values, Index, Type, ResultTy);
  if (Type.isVector())
    return makeVectorConstant(Values, Index, Type, ResultTy);
  VGPU_ASSERT(Type.isScalar() && Type.getBasicType() >= EbtFloat &&
                  Type.getBasicType() <= EbtUint,
              "constant of an element type that has no constant form");
  return makeScalarConstant(Values, Index, Type, ResultTy);
}

// Calls itself once per dimension. The length of Positions is the current level, while Type and
// Dims stay the same all the way down. Dims of {2, 3} gives two inner arrays, the first from
// elements 0 to 2 and the second from 3 to 5.
Constant *Codegen::makeArrayConstant(const ConstantUnion *Values,
                                     unsigned &Index, const TSlType &Type,
                                     llvm::Type *&ResultTy,
                                     TArraySizes *Dims,
                                     std::vector<unsigned> &Positions) {
  if (!Dims)
    Dims = arrayDimensionsOf(Type);
  VGPU_ASSERT(Positions.size() < Dims->size(), "array constant past its levels");
  unsigned Level = unsigned(Positions.size());
  std::vector<Constant *> Elements;
  llvm::Type *ElementTy = nullptr;
  // Free of all dimensions, and therefore used only at the innermost level.
  TSlType Element = elementTypeOf(Type);
  for (uint32_t I = 0; I < (*Dims)[Level]; ++I) {
    Positions.push_back(I);
    llvm::Type *Ty = nullptr;
    if (Level + 1 < Dims->size())
      Elements.push_back(
          makeArrayConstant(Values, Index, Type, Ty, Dims, Positions));
    else
      Elements.push_back(makeElementConstant(Values, Index, Element, Ty));
    ElementTy = Ty;
    Positions.pop_back();
  }
  // An array of size 0 has no element to take the LLVM type from and stops here.
  VGPU_ASSERT(ElementTy, "array constant without elements");
  auto *Ty = ArrayType::get(ElementTy, Elements.size());
  ResultTy = Ty;
  return ConstantArray::get(Ty, Elements);
}

// Builds the members in declaration order from the shared cursor and collects their types on the
// way, so the LLVM structure always fits the constants put into it.
Constant *Codegen::makeStructConstant(const ConstantUnion *Values,
                                      unsigned &Index, const TSlType &Type,
                                      llvm::Type *&ResultTy) {
  TTypeList *Fields = Type.getStruct();
  VGPU_ASSERT(Fields, "structure constant without fields");
  std::vector<Constant *> Members;
  std::vector<llvm::Type *> MemberTypes;
  for (const TTypeLine &Line : *Fields) {
    const TSlType &F = *Line.type;
    llvm::Type *Ty = nullptr;
    if (F.isArray()) {
      TArraySizes *Dims = arrayDimensionsOf(F);
      // Levels are counted per member, so each array member starts with an empty list; the value
      // cursor, in contrast, carries on.
      std::vector<unsigned> Positions;
      Members.push_back(
          makeArrayConstant(Values, Index, F, Ty, Dims, Positions));
    } else {
      Members.push_back(makeElementConstant(Values, Index, F, Ty));
    }
    MemberTypes.push_back(Ty);
  }
  // An unnamed structure type, which LLVM identifies by its member types alone.
  auto *Ty = StructType::get(*IRGenerator->llvmContext, MemberTypes);
  ResultTy = Ty;
  return ConstantStruct::get(Ty, Members);
}

// Starts the cursor at 0 and does not report where it ended, so Values must point at the first
// value of this constant.
Constant *Codegen::makeConstant(const ConstantUnion *Values,
                                const TSlType &Type, llvm::Type *&ResultTy) {
  unsigned Index = 0;
  if (Type.isArray()) {
    TArraySizes *Dims = arrayDimensionsOf(Type);
    std::vector<unsigned> Positions;
    return makeArrayConstant(Values, Index, Type, ResultTy, Dims, Positions);
  }
  return makeElementConstant(Values, Index, Type, ResultTy);
}
