//===- CodegenAggregates.cpp - Aggregate operators and constructors -----===//
//
// The aggregate visit dispatches every node with more operands than a unary
// or binary operator by its operator code: statement sequences, functions,
// the comma operator, constructors and the built-ins with several
// arguments. The matrix and structure constructors, interpolateAtSample and
// interpolateAtOffset, the length of an unsized buffer array and the
// rewriting of an index into an array of arrays live here too.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/Include/ConstantUnion.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/ShaderRequest.h"
#include "gl_core/irgen/Symbol.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/Support/Compiler.h"
#include "llvm/IR/Instructions.h"

#include <algorithm>

using namespace llvm;

namespace {

// Both ends belong to the range, so {254, 254} is a single code.
struct CodeRange {
  int32_t First, Last;
};

// One form word with the operator codes that share it. getTextureFormWord takes the first match,
// so a code entered in two rows would get the word of the earlier one.
struct TextureForm {
  uint32_t Word;
  std::initializer_list<CodeRange> Codes;
};

// The form word of every texture built-in, by operator code.
const TextureForm TextureForms[] = {
    {0, {{243, 251}, {254, 254}, {364, 369}, {386, 388}, {401, 403}}},
    {1,
     {{263, 264}, {268, 268}, {270, 273}, {390, 390}, {393, 393}, {396, 396},
      {404, 406}, {420, 425}, {307, 315}, {342, 343}, {350, 350}, {357, 357},
      {437, 442}}},
    {2, {{274, 279}, {282, 287}, {398, 400}}},
    {3,
     {{326, 327}, {330, 333}, {348, 348}, {355, 355}, {362, 362}, {426, 428},
      {430, 432}, {316, 321}, {345, 345}, {352, 352}, {359, 359},
      {446, 451}}},
    {4, {{452, 460}, {462, 464}, {488, 488}, {490, 490}, {492, 492}}},
    {6, {{466, 471}, {473, 475}}},
    {8, {{252, 253}, {370, 373}}},
    {9, {{265, 266}, {375, 375}}},
    {10, {{280, 281}, {377, 377}}},
    {11, {{328, 329}, {429, 429}}},
    {12, {{461, 461}, {465, 465}, {493, 493}}},
    {14, {{472, 472}, {476, 476}}},
    {16, {{255, 257}, {259, 262}, {389, 389}, {392, 392}, {395, 395}}},
    {17,
     {{334, 336}, {346, 346}, {353, 353}, {360, 360}, {391, 391}, {394, 394},
      {397, 397}}},
    {18,
     {{322, 324}, {347, 347}, {354, 354}, {361, 361}, {416, 418}}},
    {19,
     {{338, 340}, {349, 349}, {356, 356}, {363, 363}, {433, 435}}},
    {20, {{477, 480}, {489, 489}, {491, 491}}},
    {22, {{481, 486}}},
    {24, {{258, 258}, {374, 374}}},
    {25, {{337, 337}, {376, 376}}},
    {26, {{325, 325}, {419, 419}}},
    {27, {{341, 341}, {436, 436}}},
    {28, {{494, 494}}},
    {30, {{487, 487}}},
    {256, {{214, 232}, {242, 242}}},
    {512, {{288, 290}, {297, 299}, {306, 306}, {410, 415}}},
    {514, {{291, 293}, {300, 302}}},
    {520, {{382, 385}}},
    {522, {{378, 379}}},
    {2048, {{344, 344}, {351, 351}, {358, 358}, {443, 445}}},
    {8706, {{294, 296}, {303, 305}}},
    {8714, {{380, 381}}},
};

// Each code accepted here needs a case in emitBuiltinWithArguments, where the default handles 532
// to 538. A code added to this table alone would run into the assertion there.
bool isBuiltinWithArguments(int32_t Op) {
  static const CodeRange Ranges[] = {
      {31, 31},   {40, 45},   {67, 67},   {74, 74},   {91, 99},
      {106, 108}, {111, 112}, {116, 119}, {139, 141}, {143, 145},
      {147, 147}, {532, 539}, {555, 556}};
  for (const CodeRange &R : Ranges)
    if (Op >= R.First && Op <= R.Last)
      return true;
  return false;
}

// Workgroup-shared memory takes the generic atomics.
bool isSharedMemory(const IROperand *O) {
  // Kind or storage class 26 is enough. An operand without a symbol does not count as shared and
  // takes emitAtomicOob.
  return O->symbol && (O->symbol->getKind() == 26 ||
                       O->symbol->storageClass == 26);
}

bool isConstantOperand(const IROperand *O) {
  return O->flags & (OperandRelaxed | Codegen::OperandConstantValue);
}

} // namespace

// Word is written just when a row matches; on false it keeps the caller's value. The ranges leave
// gaps, such as 233 to 241, and visitAggregate goes on to its later tests for those codes.
bool Codegen::getTextureFormWord(int32_t Op, uint32_t &Word) {
  for (const TextureForm &F : TextureForms)
    for (const CodeRange &R : F.Codes)
      if (Op >= R.First && Op <= R.Last) {
        Word = F.Word;
        return true;
      }
  return false;
}

// Exact codes are tried first, then the ranges; a node that fits none is an internal error. Not
// every operator leaves an operand behind: a memory barrier, for one, pushes nothing here.
void Codegen::visitAggregate(TAstAggregateNode *Node, uint32_t Extra) {
  // After a failure nothing more is generated, so callers have to test Success before they count
  // or pop operands.
  if (!Success)
    return;
  int32_t Op = Node->getOp();
  TAstAggregateNode::TNodeList &Args = Node->getSequence();
  switch (Op) {
  case EOpSequence:
    visitSequence(Node);
    return;
  case EOpFunctionCall:
    visitFunctionCall(Node);
    return;
  case EOpFunction:
    visitFunctionDefinition(Node);
    return;
  case EOpParameters:
    visitParameters(Node);
    return;
  case EOpComma:
    for (size_t I = 0; I < Args.size(); ++I) {
      // For (a, b, c) the values of a and b are dropped and that of c stays as the result. The
      // size test allows for an expression that leaves nothing, such as a void call. Without the
      // cut, leftovers would upset the operand counts that enclosing built-ins and constructors
      // check.
      size_t Depth = Operands.size();
      dispatch(Args[I]);
      if (I + 1 < Args.size() && Operands.size() > Depth)
        Operands.resize(Depth);
    }
    return;
  case EOpConstructStruct:
    emitStructConstructor(Node, Args);
    return;
  case EOpConstructSampler:
    constructSampler(Node, Args);
    return;
  case 496:
  case 497:
    emitInterpolateAt(Node, uint32_t(Op));
    return;
  case 542:
    emitBlockInfoBuiltin(Node);
    return;
  case 543:
    emitArrayLength(Node);
    return;
  case 546:
    IRGenerator->emitEmitVertex(0);
    return;
  case 547:
    IRGenerator->emitEndPrimitive(0);
    return;
  case 558:
    emitSubpassLoad(Node, true, false);
    return;
  case 559:
    emitSubpassLoad(Node, false, true);
    return;
  case 560:
    emitSubpassLoad(Node, true, true);
    return;
  default:
    break;
  }
  if (Op >= EOpConstructInt && Op <= 187) {
    constructVector(Node, Args);
    return;
  }
  if (Op >= 188 && Op <= 196) {
    emitMatrixConstructor(Node, Args);
    return;
  }
  if (isBuiltinWithArguments(Op)) {
    emitBuiltinWithArguments(Node);
    return;
  }
  uint32_t Form = 0;
  // Extra reaches the texture call just for form word 0; for the other forms the caller's value is
  // dropped.
  if (Op >= 214 && Op <= 494 && getTextureFormWord(Op, Form)) {
    emitTextureCall(Node, Form, Form == 0 ? Extra : 0);
    return;
  }
  if ((Op >= 500 && Op <= 502) || (Op >= 506 && Op <= 508) ||
      (Op >= 511 && Op <= 513) || (Op >= 517 && Op <= 519)) {
    emitImageBuiltin(Node, uint32_t(Op));
    return;
  }
  if (Op >= 521 && Op <= 528) {
    emitImageAtomicBuiltin(Node, uint32_t(Op));
    return;
  }
  if (Op == 540 || Op == 541) {
    emitGfxImageBuiltin(Node, uint32_t(Op));
    return;
  }
  if (Op >= 548 && Op <= 554) {
    IRGenerator->emitMemoryBarrier(unsigned(Op));
    return;
  }
  VGPU_UNREACHABLE("aggregate of an operator the generator does not know");
}

// Generates the arguments from left to right, gathers them in A in source order and lets the
// operator code pick the emitter. The arguments are all off the stack before the emitter runs, so
// a result is the one operand this function adds.
void Codegen::emitBuiltinWithArguments(TAstAggregateNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  TAstAggregateNode::TNodeList &Args = Node->getSequence();
  size_t Depth = Operands.size();
  for (TAstNode *A : Args)
    dispatch(A);
  // This has to come before the count check: an argument that failed may not have pushed its
  // operand.
  if (!Success)
    return;
  VGPU_ASSERT(Operands.size() == Depth + Args.size(),
              "built-in argument without an operand");
  IROperand *A[4] = {};
  VGPU_ASSERT(Args.size() <= 4, "built-in with more than four arguments");
  // The last argument is on top, so filling A from the back puts the first argument in A[0].
  for (size_t I = Args.size(); I-- > 0;)
    A[I] = popOperand();
  // Unused entries of A stay null, so each case checks its count before it hands entries to an
  // emitter.
  auto Need = [&](size_t N) {
    VGPU_ASSERT(Args.size() == N, "built-in with another argument count");
  };
  int32_t Op = Node->getOp();
  unsigned Code = unsigned(Op);
  IROperand *R = nullptr;
  switch (Op) {
  case 31:
    Need(2);
    R = G.emitMatrixCompMult(A[0], A[1]);
    break;
  case 40:
  case 41:
  case 42:
  case 43:
  case 44:
  case 45:
    Need(2);
    R = G.emitComparison(A[0], A[1], Code, Op != 41, false, false);
    break;
  case 67:
    Need(2);
    R = G.emitAtan(A[0], A[1]);
    break;
  case 74:
    Need(2);
    R = G.emitPow(A[0], A[1]);
    break;
  case 91:
    Need(2);
    R = G.emitFMod(A[0], A[1], false);
    break;
  case 92:
    Need(2);
    R = G.emitModf(A[0], A[1], -1);
    break;
  case 93:
  case 94: {
    // Mode 3 is the 16-bit one and mode 0 the 32-bit one. In min(x, 2.0) with a 16-bit x, the
    // constant is narrowed so that the operation stays at 16 bits. A wide operand that
    // isConstantOperand rejects is passed on unchanged.
    Need(2);
    // A 32-bit constant meets a 16-bit operand at 16 bits.
    IROperand *X = A[0], *Y = A[1];
    if (X->getPrecisionMode() == 3 && Y->getPrecisionMode() == 0 &&
        isConstantOperand(Y))
      Y = G.emitPrecisionConversion(Y, EOpConvFromHighp, 0);
    else if (Y->getPrecisionMode() == 3 && X->getPrecisionMode() == 0 &&
             isConstantOperand(X))
      X = G.emitPrecisionConversion(X, EOpConvFromHighp, 0);
    R = G.emitMinMax(X, Y, Code, false);
    break;
  }
  case 95:
    Need(3);
    R = G.emitClamp(A[0], A[1], A[2], false);
    break;
  case 96:
  case 97:
    Need(3);
    R = G.emitMix(A[0], A[1], A[2], Code);
    break;
  case 98:
    Need(2);
    R = G.emitStep(A[0], A[1]);
    break;
  case 99:
    Need(3);
    R = G.emitSmoothStep(A[0], A[1], A[2]);
    break;
  case 106:
    Need(2);
    R = G.emitFrexp(A[0], A[1], -1);
    break;
  case 107:
    Need(2);
    R = G.emitLdexp(A[0], A[1]);
    break;
  case 108:
    Need(3);
    R = G.emitFma(A[0], A[1], A[2]);
    break;
  case 111:
    Need(4);
    R = G.emitBitfieldInsert(A[0], A[1], A[2], A[3], false);
    break;
  case 112:
    Need(3);
    R = G.emitBitfieldExtract(A[0], A[1], A[2], false);
    break;
  case 116:
  case 117:
    Need(3);
    R = G.emitAddCarrySubBorrow(A[0], A[1], A[2], Code, -1, true);
    break;
  case 118:
  case 119:
    Need(4);
    // Both halves of the product go out through the last two arguments, so there is no result to
    // push.
    G.emitMulExtended(A[0], A[1], A[2], A[3], Code, -1);
    return;
  case 139:
  case 140:
    Need(2);
    R = G.emitGeometricBuiltin(A[0], A[1], Code, false);
    break;
  case 141:
    Need(2);
    R = G.emitCross(A[0], A[1]);
    break;
  case 143:
    Need(3);
    R = G.emitFaceForward(A[0], A[1], A[2]);
    break;
  case 144: {
    Need(2);
    // reflect(I, N) is I - 2 * dot(N, I) * N, so the dot product, code 140, is emitted first and
    // handed over.
    IROperand *Dot = G.emitGeometricBuiltin(A[0], A[1], 140, false);
    R = G.emitReflect(A[0], A[1], Dot);
    break;
  }
  case 145:
    Need(3);
    R = G.emitRefract(A[0], A[1], A[2]);
    break;
  case 147:
    Need(2);
    R = G.emitOuterProduct(A[0], A[1]);
    break;
  case 539:
    Need(3);
    // atomicCompSwap(mem, compare, data): the data goes before the compare.
    R = isSharedMemory(A[0]) ? G.emitAtomicGeneric(A[0], A[2], A[1], Code)
            : G.emitAtomicOob(A[0], A[2], A[1], Code);
    break;
  case 555:
  case 556:
    Need(2);
    R = G.emitYuvConversion(A[0], A[1], Code);
    break;
  default:
    // What remains are the atomics with one data operand; the null stands where 539 passes its
    // compare value.
    VGPU_ASSERT(Op >= 532 && Op <= 538, "built-in outside the table");
    Need(2);
    R = isSharedMemory(A[0]) ? G.emitAtomicGeneric(A[0], A[1], nullptr, Code)
            : G.emitAtomicOob(A[0], A[1], nullptr, Code);
    break;
  }
  // When an emitter returns null, nothing is pushed.
  if (R)
    pushOperand(R);
}

// The arguments are generated in this small frame (constructors nest once
// per tree level); the large frame of the rest is not on the stack then.
void Codegen::emitMatrixConstructor(TAstAggregateNode *Node,
                                    TAstAggregateNode::TNodeList &Args) {
  // Folding has to precede the dispatch, which generates whatever Args holds by then. Depth is
  // read before the arguments are generated, so that finishMatrixConstructor can check that they
  // left one operand each.
  foldConstantArguments(Args);
  size_t Depth = Operands.size();
  if (dispatchArguments(Args))
    finishMatrixConstructor(Node, Args, Depth);
}

void Codegen::finishMatrixConstructor(TAstAggregateNode *Node,
                                      TAstAggregateNode::TNodeList &Args,
                                      size_t Depth) {
  LLVMIRGen &G = *IRGenerator;
  VGPU_ASSERT(Operands.size() == Depth + Args.size(),
              "matrix constructor argument without an operand");
  // After the reversal the first argument is on top, and the pops below deliver the arguments in
  // source order.
  reverseTopOperands(Args.size());

  const TSlType &T = Node->getType();
  uint32_t Flags = 0;
  G.getTypeOperandFlags(T, Flags);
  // Without a sign flag the element type is taken as floating point.
  bool Integer = Flags & (CreatorSigned | CreatorUnsigned);
  Type *Elem = G.getScalarType(Flags & CreatorSixteenBit, Integer);
  SymbolType ST;
  G.makeSymbolType(ST, T);

  // An array of matrices is put together from whole elements, one per argument, and returns before
  // the stack temporary below is made.
  if (ST.hasArraySizes()) {
    std::vector<IROperand *> Elements;
    for (size_t I = 0; I < Args.size(); ++I)
      Elements.push_back(popOperand());
    SymbolType Element;
    G.makeSymbolType(Element, elementTypeOf(T));
    std::vector<uint32_t> Dims(ST.arraySizes->begin(), ST.arraySizes->end());
    IRValueInfoPtr Info;
    G.createArrayOfArraysValue(Info, Element, Dims, Elements,
                               operandFlagsOf(Flags) | OperandHeldByValue);
    IROperand *R = G.createOperand(std::move(Info), Flags);
    R->flags |= OperandHeldByValue;
    pushOperand(R);
    return;
  }

  // Matrices are stored by column: mat2x3 has two columns of three rows and becomes [2 x <3 x
  // float>].
  unsigned Nc = ST.getMatrixColumns(), Nr = ST.getMatrixRows();
  VGPU_ASSERT(Nc >= 1 && Nr >= 1, "matrix constructor without a shape");
  auto *ColumnTy = FixedVectorType::get(Elem, Nr);
  auto *MatrixTy = ArrayType::get(ColumnTy, Nc);
  AllocaInst *Temp = G.createAlloca(MatrixTy);
  // An alloca in the entry block is reserved once per call. At the place of use, a constructor
  // inside a loop would take new stack space on each pass.
  G.insertIntoEntryBlock(Temp);
  G.setPreciseInvariant(Temp, T.getFlagByte1(), T.getFlagByte0());
  G.shaderFlags |= ShaderFlagAggregateStack;

  bool DestSigned = !(Flags & CreatorUnsigned);
  // Brings one scalar to the element type: unchanged if the type already fits, folded if it is a
  // constant that can be folded, otherwise by an instruction. LLVM integers carry no sign, so int
  // and uint of one width need no conversion.
  auto Convert = [&](Value *V, bool SourceSigned) {
    if (V->getType() == Elem)
      return V;
    if (auto *C = dyn_cast<Constant>(V))
      if (Constant *F = G.foldConstantConversion(C, Elem, SourceSigned))
        return static_cast<Value *>(F);
    Value *R = G.createConversion(V, Elem, SourceSigned, DestSigned);
    VGPU_ASSERT(R, "matrix element conversion failed");
    return R;
  };
  Constant *Zero =
      Integer ? ConstantInt::get(Elem, 0) : ConstantFP::get(Elem, 0.0);

  // The flag or the shape alone is enough, as a matrix operand may carry just one of them.
  auto IsMatrixOperand = [](IROperand *O) {
    return (O->flags & OperandHeldByValue) ||
           (O->info && O->info->vectorSize >= 2 && O->info->arraySize >= 2);
  };
  TAstTypedNode *FirstArg = Args.empty() ? nullptr : Args[0]->getAsTyped();
  if (Args.size() == 1 && FirstArg && FirstArg->isMatrix()) {
    // The argument is still on the stack here. constructMatrixFromMatrix has to take it, whereas
    // the other two branches pop their own.
    constructMatrixFromMatrix(Temp, Nc, Nr, Flags);
  } else if (Args.size() == 1 && FirstArg && FirstArg->isScalar() &&
             !FirstArg->isArray()) {
    // A single scalar fills the diagonal and the rest is zero. mat3x2(5.0), with three columns of
    // two rows, gives (5, 0), (0, 5) and (0, 0).
    IROperand *S = popOperand();
    IRValueInfoPtr V;
    G.getOperandValue(S, V);
    Value *X = V->getComponent(0);
    VGPU_ASSERT(X, "matrix constructor without a value");
    X = Convert(X, !(S->flags & OperandUnsigned));
    // Both the operand's flags and the LLVM value must say constant. The whole matrix is then one
    // constant and needs a single store instead of an insert for each element.
    if (isConstantOperand(S) && isa<Constant>(X)) {
      VGPU_ASSERT(Nc >= 1, "constant diagonal without a column");
      std::vector<Constant *> Columns;
      for (unsigned C = 0; C < Nc; ++C) {
        std::vector<Constant *> Lanes(Nr, Zero);
        // A column past the last row has no diagonal element.
        if (C < Nr)
          Lanes[C] = cast<Constant>(X);
        Columns.push_back(ConstantVector::get(Lanes));
      }
      G.createStore(ConstantArray::get(MatrixTy, Columns), Temp);
    } else {
      for (unsigned C = 0; C < Nc; ++C) {
        Value *Column = UndefValue::get(ColumnTy);
        // In a column past the last row R == C never holds, so it comes out as zeros, just as in
        // the constant case.
        for (unsigned R = 0; R < Nr; ++R)
          Column = G.createInsertElementAt(Column, R == C ? X : Zero, R);
        G.createStore(Column, G.createElementPointerAt(MatrixTy, Temp, C));
      }
    }
  } else {
    // Several arguments are read as one stream of components that fills the matrix column by
    // column. mat2(vec3(1, 2, 3), 4.0) gives the columns (1, 2) and (3, 4).
    size_t Taken = 0;
    IROperand *Current = nullptr;
    IRValueInfoPtr V;
    unsigned Available = 0, Next = 0;
    // Moves on to the next argument and starts again at its first component. Running out of
    // arguments, or meeting a matrix in this branch, is an internal error.
    auto TakeArgument = [&]() {
      VGPU_ASSERT(Taken < Args.size(),
                  "matrix constructor runs past its arguments");
      Current = popOperand();
      ++Taken;
      VGPU_ASSERT(Current && !IsMatrixOperand(Current),
                  "matrix argument among several constructor arguments");
      G.getOperandValue(Current, V);
      Available = unsigned(std::max(V->componentCount, 0));
      Next = 0;
    };
    TakeArgument();
    for (unsigned C = 0; C < Nc; ++C) {
      Value *Column = UndefValue::get(ColumnTy);
      for (unsigned R = 0; R < Nr; ++R) {
        // The next argument is fetched when a component is needed, not when the current one runs
        // out, so nothing is popped after the last element. In the example the vec3 is used up
        // after three elements, and the fourth fetches 4.0.
        if (Next == Available)
          TakeArgument();
        Value *X = V->getComponent(Next++);
        VGPU_ASSERT(X, "matrix constructor argument without a component");
        X = Convert(X, !(Current->flags & OperandUnsigned));
        Column = G.createInsertElementAt(Column, X, R);
      }
      G.createStore(Column, G.createElementPointerAt(MatrixTy, Temp, C));
    }
    // Components left over in the last argument are accepted, as in mat2(vec3, vec3), which uses
    // four of six. An argument that was never reached is not.
    VGPU_ASSERT(Taken == Args.size(),
                "matrix constructor with arguments past its elements");
  }

  auto Info = IRGenerator->makeInfo();
  // The result is the temporary itself, not its loaded columns. The shape and OperandHeldByValue
  // mark it as a matrix, while the pointer makes visitDirectIndex address a column such as m[1] in
  // memory.
  Info->value = Temp;
  Info->storageType = MatrixTy;
  Info->componentCount = 1;
  Info->vectorSize = Nr;
  Info->arraySize = Nc;
  IROperand *R = G.createOperand(std::move(Info), Flags);
  R->flags |= OperandHeldByValue;
  pushOperand(R);
}

// The temporary a structure or array constructor fills. Kept out of
// emitStructConstructor, which recurses once a level of nested constructors:
// the frame that recurses holds no records.
LLVM_ATTRIBUTE_NOINLINE AllocaInst *
Codegen::makeConstructorTemporary(const TSlType &T, Type *&Ty) {
  LLVMIRGen &G = *IRGenerator;
  // The array test comes first because an array of structures is a structure type too and would
  // otherwise get room for one element. Ty is handed back since the stores and the result operand
  // both need it.
  if (T.isArray())
    Ty = G.getGLSLLLVMType(T.getArraySizes(), T, false);
  else
    Ty = G.convertStructType(T.getStruct(), false);
  AllocaInst *Temp = G.createAlloca(Ty);
  G.insertIntoEntryBlock(Temp);
  G.setPreciseInvariant(Temp, T.getFlagByte1(), T.getFlagByte0());
  G.shaderFlags |= ShaderFlagAggregateStack;
  return Temp;
}

// Stores the operand of argument I, on top of the stack, into its member or
// element of Temp.
LLVM_ATTRIBUTE_NOINLINE void
Codegen::storeConstructorArgument(const TSlType &T, Type *Ty, AllocaInst *Temp,
                                  unsigned I, TAstNode *ArgNode) {
  LLVMIRGen &G = *IRGenerator;
  TAstTypedNode *Arg = ArgNode->getAsTyped();
  VGPU_ASSERT(Arg, "structure constructor argument without a type");
  const TSlType &AT = Arg->getType();
  uint32_t Flags = 0;
  G.getTypeOperandFlags(AT, Flags);
  auto Info = IRGenerator->makeInfo();
  Info->value = G.createElementPointerAt(Ty, Temp, I);
  Info->storageType = T.isArray() ? cast<ArrayType>(Ty)->getElementType()
                                  : cast<StructType>(Ty)->getElementType(I);
  // Arrays, structures and matrices count as one component; a vector gets its real size below.
  Info->componentCount = 1;
  bool Matrix = AT.isMatrix() && !AT.isArray();
  if (Matrix) {
    Info->vectorSize = uint32_t(AT.getMatrixRows());
    Info->arraySize = uint32_t(AT.getSize());
  } else if (AT.isVector() && !AT.isArray()) {
    Info->componentCount = std::min(AT.getSize(), 16);
  }
  IROperand *Dest = G.createOperand(std::move(Info), Flags);
  if (Matrix)
    Dest->flags |= OperandHeldByValue;
  if (AT.isVector() && !AT.isArray()) {
    uint32_t Lanes[4];
    // The swizzle has four lanes, so the size is capped at 4 here, while the component count above
    // may go up to 16.
    getDefaultSwizzle(unsigned(std::min(AT.getSize(), 4)), Lanes);
    std::copy(Lanes, Lanes + 4, Dest->swizzle);
  }
  // The caller generates one argument and stores it at once, so the operand on top is the one that
  // belongs to I.
  IROperand *Source = popOperand();
  VGPU_ASSERT(Source, "structure constructor argument without an operand");
  G.emitAssign(Dest, Source);
}

LLVM_ATTRIBUTE_NOINLINE void
Codegen::pushConstructorResult(const TSlType &T, Type *Ty, AllocaInst *Temp) {
  LLVMIRGen &G = *IRGenerator;
  uint32_t Flags = 0;
  G.getTypeOperandFlags(T, Flags);
  auto Info = IRGenerator->makeInfo();
  Info->value = Temp;
  Info->storageType = Ty;
  Info->componentCount = 1;
  pushOperand(G.createOperand(std::move(Info), Flags));
}

void Codegen::emitStructConstructor(TAstAggregateNode *Node, TAstAggregateNode::TNodeList &Args) {
  VGPU_ASSERT(Node->getOp() == EOpConstructStruct,
              "structure constructor of another operator");
  const TSlType &T = Node->getType();
  // An array constructor of one array of its own shape is a copy: its value
  // is the argument's.
  if (T.isArray() && Args.size() == 1) {
    TAstTypedNode *Only = Args[0]->getAsTyped();
    // Equal dimension counts tell a copy from an element. In float[1][3](a) with a float[3] a, the
    // counts are 2 and 1, so a is stored as element 0 instead.
    if (Only && Only->getType().isArray() &&
        Only->getType().getArrayDimensionCount() ==
            T.getArrayDimensionCount()) {
      dispatch(Args[0]);
      return;
    }
  }
  Type *Ty = nullptr;
  // The temporary is made before the arguments, and each value is stored before the next is
  // generated. However many arguments there are, no more than one operand of this constructor
  // waits on the stack.
  AllocaInst *Temp = makeConstructorTemporary(T, Ty);
  for (size_t I = 0; I < Args.size(); ++I) {
    dispatch(Args[I]);
    // Leaves without pushing a result, so the caller must look at Success before it pops.
    if (!Success)
      return;
    storeConstructorArgument(T, Ty, Temp, unsigned(I), Args[I]);
  }
  pushConstructorResult(T, Ty, Temp);
}

void Codegen::emitInterpolateAt(TAstAggregateNode *Node, uint32_t Op) {
  TAstAggregateNode::TNodeList &Args = Node->getSequence();
  VGPU_ASSERT(Args.size() == 2, "interpolateAt without two arguments");
  for (TAstNode *A : Args)
    dispatch(A);
  if (!Success)
    return;
  // The sample number or offset is the second argument and therefore lies on top.
  IROperand *Where = popOperand();
  IROperand *Interpolant = popOperand();
  VGPU_ASSERT(Where && Interpolant, "interpolateAt without its operands");
  if (IROperand *R = IRGenerator->emitInterpolateAtSampleOffset(
          Interpolant, Where, Op))
    pushOperand(R);
}

// The length of an unsized array is not known when the shader is compiled. It is read from a
// constant array of integers, and the operand pushed is the element that belongs to this array's
// slot.
void Codegen::emitArrayLength(TAstAggregateNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  for (TAstNode *A : Node->getSequence())
    dispatch(A);
  if (!Success)
    return;
  IROperand *Array = popOperand();
  VGPU_ASSERT(Array && Array->symbol, "length() of an array without symbol");
  Symbol *Sym = Array->symbol;
  uint32_t Slot = Sym->getKind();
  if (Symbol *Parent = Sym->parentBlock)
    if (Parent->storageClass == 24)
      Parent->unsizedArraySlot = int32_t(Slot);

  // Without a context the limit is 1. A limit of 0 or less is raised to 1 below, so the array of
  // sizes has at least one element.
  int32_t Limit = G.context ? G.context->getResourceLimitForSlotType(
                                  vglc::SlotTypeBufferBlock, G.stage)
                            : 1;
  TSlType IntType(EbtInt, EvqUniform);
  IntType.setPrecision(3);
  SymbolType ST;
  G.makeSymbolType(ST, IntType);
  ST.setArraySize(uint32_t(std::max(Limit, 1)));
  Symbol *Sizes = G.getNamedConstantSymbol(34, ST);
  // A variable that the symbol already has is used again; otherwise it is created here.
  IROperand *Base = Sizes->operand && Sizes->operand->info &&
                            Sizes->operand->info->value
                        ? Sizes->operand
                        : G.createUnsizedArraySizeVariable(Sizes);
  // No tree node stands behind this access, so both node arguments are null.
  pushOperand(getUniformArrayElement(Base, Slot, nullptr, nullptr));
}

// Turns nested indexes into one index into a flat array, each index multiplied by the number of
// elements it steps over. For float a[4][5], a[2][3] starts at 0, adds 2 * 5 for the inner node
// and 3 * 1 for the outer one, and reads element 13 of 20.
TAstBinaryNode *Codegen::flattenArrayIndex(TAstBinaryNode *Node) {
  VGPU_ASSERT(Node && Node->getLeft() && Node->getRight(),
              "index rewriting without its sides");
  VGPU_ASSERT(Node->getOp() == EOpIndexDirect || Node->getOp() == EOpIndexIndirect,
              "index rewriting of another operator");
  auto IntConstant = [](int32_t V) {
    auto *Value = newPoolObject<ConstantUnion>();
    Value->setIConst(V);
    TSlType T(EbtInt, EvqConst);
    T.setPrecision(3);
    return new TAstConstantNode(Value, T);
  };
  // Counts the innermost elements of a type: float[4][5] gives 20, float[5] gives 5 and a plain
  // float gives 1.
  auto DimensionProduct = [](const TSlType &T) -> int32_t {
    if (!T.isArray())
      return 1;
    TArraySizes *Dims = T.getArraySizes();
    if (!Dims || Dims->size() <= 1)
      return T.getArraySize();
    int32_t P = 1;
    for (uint32_t D : *Dims)
      P *= int32_t(D);
    return P;
  };

  TAstNode *Left = Node->getLeft();
  TAstBinaryNode *Start;
  if (TAstSymbolNode *Sym = Left->getAsSymbol()) {
    // The original symbol node is left as it is. The new one has the same id and name, so it
    // refers to the same symbol, but its type has a single dimension holding all the elements.
    TSlType Flat(Sym->getType());
    Flat.setArraySize(DimensionProduct(Sym->getType()));
    auto *Base = new TAstSymbolNode(Sym->getId(), Sym->getName(), Flat);
    Base->setLine(Sym->getLine());
    TSlType Element = elementTypeOf(Sym->getType());
    Element.setQualifier(0);
    // The node is indirect even when the written indexes are constants: its right side becomes a
    // sum, and visitDirectIndex accepts nothing but a constant node there. The 0 is the start
    // value the terms are added to.
    Start = new TAstBinaryNode(EOpIndexIndirect, Element);
    Start->setLeft(Base);
    Start->setRight(IntConstant(0));
    Start->setLine(Node->getLine());
  } else if (TAstBinaryNode *Inner = Left->getAsBinary()) {
    // The recursion goes down to the symbol first. On the way back each level adds its own term to
    // the same Start node, which is what the outermost call returns.
    Start = flattenArrayIndex(Inner);
  } else {
    VGPU_UNREACHABLE("index rewriting of something that is no array");
  }

  TAstTypedNode *Typed = Node->getAsTyped();
  // The type of Node is what remains after this index, so its element count is the distance
  // between two neighbouring index values.
  auto *Stride = IntConstant(DimensionProduct(Typed->getType()));
  auto *Mul = new TAstBinaryNode(EOpMul);
  Mul->setLeft(Node->getRight());
  Mul->setRight(Stride);
  Mul->setLine(Node->getLine());
  // The operator nodes are built without a type, so promote() runs once both sides are set. Mul is
  // promoted before Add, which has it as an operand.
  Mul->promote();
  auto *Add = new TAstBinaryNode(EOpAdd);
  Add->setLeft(Start->getRight());
  Add->setRight(Mul);
  Add->setLine(Node->getLine());
  Add->promote();
  Start->setRight(Add);
  return Start;
}
