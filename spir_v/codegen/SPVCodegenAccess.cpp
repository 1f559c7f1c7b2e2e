//===- SPVCodegenAccess.cpp - Access chains -------------------------------===//
//
// OpAccessChain, OpInBoundsAccessChain and OpPtrAccessChain. Three roads: a
// flattened interface block, whose constant member indexes select a member
// symbol; buffer memory, where the indexes become a byte offset added to
// the base address (a "$VkPointer" value is advanced instead); and every
// other pointer, where the indexes become getelementptr steps. The result
// carries a layout record that tells loads and stores whether it points
// into explicitly laid-out memory and with which matrix layout.
//
// Struct indexes must be constants below the member count; others are
// refused before any instruction is built with them. A constant index past
// a vector, a matrix or an array of blocks selects the last element.
//
//===----------------------------------------------------------------------===//
#include "spir_v/codegen/SPVCodegen.h"
#include "spir_v/codegen/SPVGrammar.h"
#include "spir_v/codegen/SPVOperandFlags.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_core/irgen/TypeManager.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"

#include <spirv/unified1/spirv.hpp11>

using namespace llvm;
using namespace spvflags;

namespace {

// Strips array levels of whatever depth before testing for a matrix, so float4x4[3][2] counts as
// one. A missing record ends the loop and gives false.
bool isMatrixThroughArrays(const TypeManager &TM, const TypeRecord *T) {
  while (T && T->kind == TypeArray)
    T = TM.getRecord(T->operands[0]);
  return T && T->kind == TypeMatrix;
}

} // namespace

// Checks the whole chain first, then picks a road and hands the finished operand to the finish
// lambda, which stores it under the result id. Returns 1 on success and 0 on failure, in which
// case values gets no entry for Id.
int SPVCodegen::translateAccessChain(const uint32_t *Ops, uint32_t Opcode,
                                     uint32_t Count, bool SpecOp) {
  uint32_t TypeId, Id;
  const TypeRecord *RT;
  readResultWithType(Ops, TypeId, Id, RT);
  // The record lives on the heap, so the reference taken next stays valid however the map grows.
  // It starts out fresh; the buffer road fills it in, and the pointer road leaves it as created.
  variableRecords[Id] = std::make_unique<SPVVariableRecord>();
  SPVVariableRecord &Record = *variableRecords[Id];
  if (SpecOp)
    ++Ops;
  bool PtrChain = Opcode == uint32_t(spv::Op::OpPtrAccessChain);
  uint32_t BaseId = Ops[0];
  // OpPtrAccessChain carries an Element operand between the base and the indexes, which moves the
  // first index along by one word.
  uint32_t ElementId = PtrChain ? Ops[1] : 0;
  const uint32_t *Index = Ops + (PtrChain ? 2 : 1);
  // The words that are not indexes are the opcode word, result type, result id and base, plus
  // Element for a pointer chain. An OpAccessChain of 6 words therefore has 2 indexes.
  uint32_t N = Count - (PtrChain ? 5 : 4);
  // Returns 0 so that the function can return it directly. Lambdas that yield a pointer call it
  // for the message and return null themselves.
  auto refuse = [&](const std::string &Why) {
    reportError("Invalid SPIR-V module: " + Why + " (" +
                spvgrammar::getOpcodeName(Opcode) + " at word " +
                std::to_string(currentWord) + ")");
    return 0;
  };
  if (!RT || RT->kind != TypePointer)
    return refuse("access chain result is no pointer");
  for (uint32_t I = 0; I < N + PtrChain; ++I) {
    const TypeRecord *T = idTypes.lookup(I < N ? Index[I] : ElementId);
    if (!T || T->kind != TypeInteger)
      return refuse("access chain index is no integer");
  }
  uint32_t Class = RT->operands[1];
  const TypeRecord *Pointee = typeManager->getRecord(RT->operands[0]);
  uint32_t Flags = getResultFlags(RT->operands[0], Id);

  Symbol *BaseSym = symbols.lookup(BaseId);
  IROperand *Base = nullptr;
  // A symbol that has an operand wins over an entry in values. Its flags are set so that the
  // variable counts as referenced even if it is reached through chains alone.
  if (BaseSym && BaseSym->operand) {
    BaseSym->flags |= 0x01004000u;
    Base = BaseSym->operand;
  } else {
    // A symbol without an operand is dropped, so a non-null BaseSym below means a symbol whose
    // operand is Base.
    BaseSym = nullptr;
    Base = values.lookup(BaseId);
  }
  // An array of blocks is used as a whole: each element's record is used,
  // not only the first's, which stands for the array.
  auto Blocks = bufferBlockElements.find(BaseId);
  if (Blocks != bufferBlockElements.end())
    for (Symbol *E : Blocks->second)
      if (E)
        E->flags |= 0x01004000u;
  // An interface block may lack an operand of its own, since the walk below replaces Base with a
  // member's operand. Every other base needs one here.
  bool InterfaceBlock = interfaceBlockMembers.count(BaseId);
  if (!InterfaceBlock && (!Base || !Base->info))
    return refuse("access chain base is no pointer");
  // A 16-bit base passes its precision on: the flag goes into the result operand and into the type
  // lookups on the buffer road.
  if (Base && Base->info && precisionOf(Base) == -1)
    Flags |= CreatorSixteenBit;
  const TypeRecord *BaseType = idTypes.lookup(BaseId);
  uint32_t CurId = BaseType && BaseType->kind == TypePointer
                       ? BaseType->operands[0]
                       : 0;
  const TypeRecord *Cur = CurId ? typeManager->getRecord(CurId) : nullptr;
  // CurId and Cur must change together: Cur steers the walk, while CurId is what the LLVM type is
  // looked up by.
  auto stepTo = [&](uint32_t Next) {
    CurId = Next;
    Cur = typeManager->getRecord(Next);
  };
  if (!Cur)
    return refuse("access chain base is no pointer");
  // The road is chosen by the result's storage class alone, so a base of another class would be
  // addressed in the wrong way.
  if (BaseType->operands[1] != Class)
    return refuse("access chain result and base differ in storage class");
  // The indices lead to the result's pointee; a struct index that is no
  // constant is refused where it is read.
  for (uint32_t I = 0, Walk = CurId; I <= N; ++I) {
    if (I == N) {
      if (Walk != RT->operands[0])
        return refuse("access chain result differs from the indexed type");
      break;
    }
    const TypeRecord *W = typeManager->getRecord(Walk);
    if (W && W->kind == TypeStruct) {
      IROperand *C = values.lookup(Index[I]);
      auto *CI = C && C->info ? dyn_cast_or_null<ConstantInt>(C->info->value)
                              : nullptr;
      // The index is compared as an unsigned number, so a 32-bit -1 reads as 4294967295 and is not
      // below the member count. Leaving the loop skips the type comparison, which is fine because
      // the roads refuse such an index.
      if (!CI || CI->getZExtValue() >= W->members.size())
        break;
      Walk = W->members[CI->getZExtValue()].typeId;
    } else if (W && (W->kind == TypeArray || W->kind == TypeVector ||
                     W->kind == TypeMatrix)) {
      Walk = W->operands[0];
    } else {
      return refuse("access chain indexes into a scalar");
    }
  }

  // The index values: first component, 32 bits.
  auto indexValue = [&](uint32_t IdxId) -> Value * {
    const TypeRecord *IT = idTypes.lookup(IdxId);
    if (!IT || (IT->kind != TypeInteger && IT->kind != TypeSignedScalar)) {
      refuse("access chain index is no integer scalar");
      return nullptr;
    }
    IROperand *I = getValue(IdxId);
    if (!I)
      return nullptr;
    IRValueInfoPtr V;
    irGen->getOperandValue(I, V);
    Value *X = V->getComponent(0);
    VGPU_ASSERT(X && X->getType()->isIntegerTy() &&
                    X->getType()->getIntegerBitWidth() <= 64,
                "access chain index wider than 64 bits");
    // Narrow indexes widen by their own signedness: a 16-bit 0xFFFF becomes 65535 if unsigned and
    // -1 if signed. Wider ones lose their upper bits.
    if (X->getType() != irGen->i32Ty)
      X = irGen->createCast(X->getType()->getIntegerBitWidth() < 32
                                ? ((I->flags & OperandUnsigned)
                                       ? Instruction::ZExt
                                       : Instruction::SExt)
                                : Instruction::Trunc,
                            X, irGen->i32Ty);
    return X;
  };
  auto constantOf = [](Value *V, uint64_t &C) {
    auto *CI = dyn_cast<ConstantInt>(V);
    if (!CI)
      return false;
    // Zero extension makes a negative constant very large, so it fails the struct bound checks and
    // counts as past the end when clamped.
    C = CI->getZExtValue();
    return true;
  };
  // A constant index past the end reads or writes the last element: the
  // access stays inside the object.
  auto clampConstantIndex = [&](Value *X, uint64_t Count) -> Value * {
    uint64_t C;
    // With Count 4, index 7 becomes 3, and so does -1. A Count of 0 gives no last element to fall
    // back on, so the index stays as it is, as does a run-time index.
    if (Count && constantOf(X, C) && C >= Count)
      return ConstantInt::get(irGen->i32Ty, Count - 1);
    return X;
  };

  // ---- Interface-block walk ----
  SmallVector<uint32_t, 4> Remaining;
  // Counts the chain indexes used up by the block walk. It stays 0 for other bases, so all their
  // indexes end up in Remaining.
  uint32_t K = 0;
  auto Block = interfaceBlockMembers.find(BaseId);
  if (Block != interfaceBlockMembers.end()) {
    // The walk works on copies because entries for Id are added to the same maps further down.
    std::vector<Symbol *> Members = Block->second;
    std::vector<std::vector<uint32_t>> Paths =
        interfaceBlockPaths.lookup(BaseId);
    // The indexes that led to the base struct come first.
    SmallVector<uint32_t, 4> ArrayIndexes(
        interfaceBlockIndexes.lookup(BaseId));
    const TypeRecord *Walk = Cur;
    uint32_t WalkId = CurId;
    uint32_t M = 0, A = 0;
    // Array indexes are set aside and struct indexes narrow the choice of member symbol, until the
    // chain ends or the walk reaches something that is neither. M is the candidate leaf and A the
    // number of array indexes taken in this chain.
    while (true) {
      while (Walk->kind == TypeArray && K < N) {
        ArrayIndexes.push_back(Index[K++]);
        ++A;
        WalkId = Walk->operands[0];
        Walk = typeManager->getRecord(WalkId);
      }
      if (Walk->kind != TypeStruct || K >= N)
        break;
      Value *I = indexValue(Index[K]);
      uint64_t C;
      if (!I)
        return 0;
      if (!constantOf(I, C) || C >= Walk->members.size())
        return refuse("struct index is no constant below the member count");
      WalkId = Walk->members[C].typeId;
      Walk = typeManager->getRecord(WalkId);
      // Paths hold struct indexes alone, so array indexes are left out of the depth. In
      // block[2].1.0 the indexes 1 and 0 have depths 0 and 1.
      uint32_t Depth = K - A;
      // M moves forward only. With leaf paths {0}, {1,0}, {1,1}, {2} and indexes 1, 1, depth 0
      // stops at leaf 1 and depth 1 at leaf 2. Starting over from leaf 0 at each depth could match
      // a leaf under another parent.
      while (M < Members.size() &&
             !(M < Paths.size() && Depth < Paths[M].size() &&
               Paths[M][Depth] == C))
        ++M;
      if (M >= Members.size())
        return refuse("interface block member without a symbol");
      ++K;
    }
    // The chain ends on a struct, so the result is itself a block for later chains. It gets the L
    // leaves starting at M, with the struct indexes already used cut from their paths: in the
    // example above, index 1 alone leaves two leaves with paths {0} and {1}.
    if (Walk->kind == TypeStruct) {
      uint32_t L = 0;
      if (!countStructLeaves(*Walk, L))
        return 0;
      std::vector<Symbol *> Sub;
      std::vector<std::vector<uint32_t>> SubPaths;
      for (uint32_t I = M; I < M + L && I < Members.size(); ++I) {
        Sub.push_back(Members[I]);
        if (I < Paths.size())
          SubPaths.push_back(std::vector<uint32_t>(
              Paths[I].begin() + std::min<size_t>(K - A, Paths[I].size()),
              Paths[I].end()));
      }
      interfaceBlockMembers[Id] = std::move(Sub);
      interfaceBlockPaths[Id] = std::move(SubPaths);
      // The array indexes have not been applied to any address yet, so they are kept for the next
      // chain, which puts them ahead of its own.
      if (!ArrayIndexes.empty())
        interfaceBlockIndexes[Id].assign(ArrayIndexes.begin(),
                                         ArrayIndexes.end());
    }
    if (M >= Members.size())
      return refuse("interface block member without a symbol");
    // From here on the member's variable stands in for the block. If the result is a struct, this
    // is its first leaf.
    BaseSym = Members[M];
    BaseSym->flags |= 0x01004000u;
    Base = BaseSym->operand;
    if (!Base || !Base->info)
      return refuse("interface block member without a variable");
    // These uses are recorded as soon as a chain reaches the member, whether or not the result is
    // ever loaded.
    switch (BaseSym->type.qualifier) {
    case 98: irGen->cullDistanceUsed = true; break;
    case 97: irGen->clipDistanceUsed = true; break;
    case 83: irGen->pointSizeUsed = true; break;
    default: break;
    }
    // The member symbol's storage is the member's (arrayed when the block
    // was an array: the kept array indexes step into it first).
    stepTo(WalkId);
    Remaining.append(ArrayIndexes.begin(), ArrayIndexes.end());
  }
  for (; K < N; ++K)
    Remaining.push_back(Index[K]);

  // Common end of both roads: gives the operand the shape of the pointee, decides which ties to
  // the base symbol survive, and stores the result.
  auto finish = [&](IROperand *Result) {
    if (Pointee && Pointee->kind == TypeVector) {
      Result->info->componentCount =
          int32_t(std::min<uint32_t>(Pointee->operands[1], MaxValueComponents));
      // A swizzle with an empty first lane, or one that names lane 0 alone, is widened to the
      // default for the vector's size. Another selection is left alone.
      if (isIdentitySwizzle(Result->swizzle) &&
          Result->swizzle[0] == EmptyLane)
        getDefaultSwizzle(Pointee->operands[1], Result->swizzle);
      else if (Result->swizzle[1] == EmptyLane &&
               Result->swizzle[0] == 0 && isIdentitySwizzle(Result->swizzle))
        getDefaultSwizzle(Pointee->operands[1], Result->swizzle);
    } else if (Pointee && Pointee->kind == TypeMatrix) {
      Result->flags |= OperandHeldByValue;
      // The number of columns goes into arraySize and the column height into vectorSize, so four
      // columns of three components give 4 and 3.
      Result->info->arraySize = Pointee->operands[1];
      Result->info->vectorSize =
          typeManager->getRecord(Pointee->operands[0])->operands[1];
    }
    if (BaseSym) {
      bool Opaque = Pointee && (Pointee->kind == TypeImage ||
                                Pointee->kind == TypeSampler ||
                                Pointee->kind == TypeSampledImage);
      // The kept symbol matters to translateAtomicInstruction: it reads the storage class from the
      // operand's symbol, and without one a workgroup pointer would not reach the workgroup form
      // of the atomic.
      bool Keep = Opaque || Class == uint32_t(spv::StorageClass::Image) ||
                  Class == uint32_t(spv::StorageClass::Workgroup);
      if (Keep && Base->extraInfo)
        Result->extraInfo = irGen->makeInfo(*Base->extraInfo);
      if (Keep && Base->info->auxValue)
        Result->info->auxValue = Base->info->auxValue;
      // This test has to follow the two copies above: an arrayed input keeps its symbol but does
      // not take over extraInfo or auxValue.
      if (Class == uint32_t(spv::StorageClass::Input) && Pointee &&
          Pointee->kind != TypeMatrix && BaseSym->type.arraySizes)
        Keep = true;
      if (Keep)
        Result->symbol = BaseSym;
    }
    values[Id] = Result;
    return 1;
  };

  // ---- Buffer road ----
  bool Buffer = Class == uint32_t(spv::StorageClass::Uniform) ||
                Class == uint32_t(spv::StorageClass::PushConstant) ||
                Class == uint32_t(spv::StorageClass::StorageBuffer) ||
                (Class == uint32_t(spv::StorageClass::Workgroup) &&
                 Opcode != uint32_t(spv::Op::OpAccessChain));
  if (Buffer) {
    Record.isBufferBacked = 1;
    Value *BaseValue = Base->info->value;
    if (!BaseValue)
      return 0;
    bool Vk = irGen->isVkPointerType(BaseValue->getType());
    if (!Vk && !BaseValue->getType()->isPointerTy())
      return 0;
    // Remembers what BaseValue points at before any index is applied. It is updated when a block
    // array swaps in another base.
    const TypeRecord *BasePointee = Cur;
    Value *Offset = irGen->zeroI32;
    // Element steps over whole pointees before the indexes go inside one: element 3 with a stride
    // of 16 starts the offset at 48.
    if (PtrChain) {
      Value *E = indexValue(ElementId);
      if (!E)
        return 0;
      Value *Stride =
          BaseType->operands[1] == uint32_t(spv::StorageClass::Workgroup)
              ? ConstantInt::get(irGen->i32Ty, Cur->byteSize)
              : getArrayStrideConstant(BaseId, Cur->byteSize);
      Offset = irGen->createBinaryOp(Instruction::Mul, E, Stride);
    }
    // Layout holds the matrix layout of the struct member entered last and is valid once
    // HaveLayout is set. Reorder marks a row-major element access, whose row and column trade
    // places.
    bool HaveLayout = false, Reorder = false;
    SPVVariableRecord Layout;
    Value *Component = nullptr;
    for (uint32_t I = 0; I < Remaining.size(); ++I) {
      Value *X = indexValue(Remaining[I]);
      if (!X)
        return 0;
      uint64_t C;
      Value *Step = nullptr;
      bool Stop = false;
      switch (Cur->kind) {
      case TypeVector:
        // A component adds nothing to Offset. It is kept aside and becomes a swizzle lane or a
        // pointer step after the loop, and nothing can be indexed below it.
        X = clampConstantIndex(X, Cur->operands[1]);
        Component = X;
        Stop = true;
        break;
      case TypeMatrix: {
        const TypeRecord *Column = typeManager->getRecord(Cur->operands[0]);
        X = clampConstantIndex(X, Cur->operands[1]);
        if (!HaveLayout) {
          // A matrix reached without a member's layout: tightly packed
          // columns.
          Layout = {1, Column->byteSize, 0};
          HaveLayout = true;
        }
        bool Last = I + 1 == Remaining.size();
        // A whole column of a row-major matrix has its components one stride apart. The offset
        // goes to the column's first component, byte 8 for column 2, and the record passes the
        // stride on so that loads and stores can step from row to row.
        if (Last && Layout.rowMajor) {
          Step = irGen->createBinaryOp(Instruction::Mul, X,
                                       ConstantInt::get(irGen->i32Ty, 4));
          Record.stride = Layout.stride;
          Record.rowMajor = 1;
          stepTo(Cur->operands[0]);
        } else if (!Layout.rowMajor) {
          Step = emitIndexByteOffset(*Cur, X, &Layout);
          stepTo(Cur->operands[0]);
        } else {
          // In row-major memory the rows are what lies a stride apart, so the row, which is the
          // last index, supplies the byte offset and the column becomes the component. With stride
          // 16, column 2 and row 1 give 16 + 2 * 4 = 24. Both indexes are used up here, hence
          // Stop.
          Value *Row = indexValue(Remaining.back());
          if (!Row)
            return 0;
          Row = clampConstantIndex(Row, Column->operands[1]);
          // Clearing rowMajor on a copy makes emitIndexByteOffset treat the row number like a
          // column number, which yields row times stride.
          SPVVariableRecord ColumnMajor = Layout;
          ColumnMajor.rowMajor = 0;
          Step = emitIndexByteOffset(*Cur, Row, &ColumnMajor);
          Layout.rowMajor = 0;
          Component = X;
          Reorder = true;
          stepTo(Cur->operands[0]);
          Stop = true;
        }
        break;
      }
      case TypeArray:
        // The first index into an array of blocks picks a different base and adds no bytes,
        // because each element has an operand of its own. This holds for I == 0 alone; deeper
        // arrays lie inside one block.
        if (I == 0 && (Class == uint32_t(spv::StorageClass::Uniform) ||
                       Class == uint32_t(spv::StorageClass::StorageBuffer)) &&
            bufferBlockElements.count(BaseId)) {
          const std::vector<Symbol *> &Elements = bufferBlockElements[BaseId];
          IROperand *Element = nullptr;
          if (constantOf(X, C) && Cur->operands[1]) {
            // An empty list must be refused first, since size() - 1 on the next step would wrap
            // around.
            if (Elements.empty())
              return refuse("block array index past the array");
            C = std::min<uint64_t>(C, Elements.size() - 1);
            Element = Elements[C] ? Elements[C]->operand : nullptr;
          } else {
            // A run-time index selects through the first element's block.
            Element = createDynamicBlockElement(
                Elements.empty() ? nullptr : Elements[0], X);
          }
          if (!Element || !Element->info)
            return 0;
          // The address now starts at the chosen element, so the base value, its pointer kind and
          // BasePointee are all replaced together.
          BaseValue = Element->info->value;
          if (!BaseValue)
            return 0;
          Vk = irGen->isVkPointerType(BaseValue->getType());
          if (BaseValue->getType()->isPointerTy() || Vk)
            stepTo(Cur->operands[0]);
          BasePointee = Cur;
        } else {
          Step = emitIndexByteOffset(*Cur, X, nullptr);
          stepTo(Cur->operands[0]);
        }
        break;
      case TypeStruct: {
        if (!constantOf(X, C) || C >= Cur->members.size())
          return refuse("struct index is no constant below the member count");
        // The member is fetched before stepTo moves Cur on to the member's type.
        const StructMember &M = Cur->members[C];
        Step = emitIndexByteOffset(*Cur, X, nullptr);
        stepTo(M.typeId);
        // Matrix stride and majorness belong to the struct member, not to the matrix type, so they
        // are noted here for a matrix step that may come several array indexes later.
        if (isMatrixThroughArrays(*typeManager, Cur)) {
          HaveLayout = true;
          Layout = {1, M.words[1] == SPVUnset ? 0 : M.words[1],
                    M.words[2] & 1};
          // When the result is still a whole matrix, or an array of them, no matrix step follows
          // to fill the record, so it is filled here.
          if (isMatrixThroughArrays(*typeManager, Pointee)) {
            Record.stride = Layout.stride;
            Record.rowMajor = Layout.rowMajor;
          }
        }
        break;
      }
      default:
        break;
      }
      if (!Cur)
        return refuse("access chain walks past its type");
      if (Step)
        Offset = irGen->createBinaryOp(Instruction::Add, Offset, Step);
      if (Stop)
        break;
    }
    auto kindOf = [](const TypeRecord *T) {
      return T->kind == TypeSignedScalar ? uint32_t(TypeInteger) : T->kind;
    };
    // Signed and plain integers count as one kind. With a Component, Cur is still the vector and
    // not the scalar result, so the test is skipped.
    if (!Component && Pointee && kindOf(Cur) != kindOf(Pointee))
      return refuse("access chain result is not the type it indexes");
    // Moves either kind of base by a number of bytes. In a "$VkPointer" value, field 0 counts
    // four-byte units and field 3 bytes, so 48 bytes add 12 to one and 48 to the other.
    auto advance = [&](Value *P, Value *Bytes) -> Value * {
      if (irGen->isVkPointerType(P->getType())) {
        Value *Ssbo = irGen->createExtractValue(P, {0});
        Value *Off = irGen->createExtractValue(P, {3});
        Ssbo = irGen->createBinaryOp(
            Instruction::Add, Ssbo,
            irGen->createBinaryOp(Instruction::LShr, Bytes,
                                  ConstantInt::get(irGen->i32Ty, 2)));
        Off = irGen->createBinaryOp(Instruction::Add, Off, Bytes);
        return irGen->createInsertValue(
            irGen->createInsertValue(P, Ssbo, {0}), Off, {3});
      }
      unsigned AS = P->getType()->getPointerAddressSpace();
      IntegerType *IntTy = irGen->getAddressIntType(AS);
      Value *Address = irGen->createCast(Instruction::PtrToInt, P, IntTy);
      // The offset is a signed 32-bit number: sign extension lets 0xFFFFFFF0 move a 64-bit address
      // back by 16 rather than forward by almost 4 GiB.
      Value *Wide = Bytes->getType() == IntTy
                        ? Bytes
                        : irGen->createCast(Instruction::SExt, Bytes, IntTy);
      return irGen->createCast(
          Instruction::IntToPtr,
          irGen->createBinaryOp(Instruction::Add, Address, Wide),
          PointerType::get(*irGen->llvmContext, AS));
    };
    Value *Ptr;
    // A vector base can take one component index at most, which adds no bytes, so the offset is
    // still 0 and the address is used unchanged.
    if (!PtrChain && BasePointee->kind == TypeVector)
      Ptr = BaseValue;
    else
      Ptr = advance(BaseValue, Offset);
    Type *ResultTy = irGen->getOrCreateTypeForId(RT->operands[0],
                                                 Flags & CreatorSixteenBit);
    uint64_t C = 0;
    // A constant component becomes a swizzle lane on the vector's address. A reordered one cannot:
    // with four columns of two components, column 3 is no lane of the two-component column, so it
    // moves the pointer instead.
    bool ConstantComponent = Component && constantOf(Component, C) && !Reorder;
    if (Component && !ConstantComponent) {
      if (irGen->isVkPointerType(Ptr->getType()))
        Ptr = advance(Ptr, irGen->createBinaryOp(
                               Instruction::Mul, Component,
                               ConstantInt::get(irGen->i32Ty,
                                                Pointee ? Pointee->byteSize
                                                        : 4)));
      else
        Ptr = irGen->createElementPointer(
            irGen->getOrCreateTypeForId(CurId, Flags & CreatorSixteenBit), Ptr,
            Component);
    }
    auto Info = irGen->makeInfo();
    Info->value = Ptr;
    // The type must match what Ptr addresses: the vector if a lane will select from it, otherwise
    // the result's pointee.
    Info->storageType = ConstantComponent
                            ? irGen->getOrCreateTypeForId(
                                  CurId, Flags & CreatorSixteenBit)
                            : ResultTy;
    Info->componentCount = 1;
    IROperand *Result = irGen->createOperand(std::move(Info), Flags);
    Result->flags |= Base->flags & OperandWordStorage;
    if (Class == uint32_t(spv::StorageClass::Uniform))
      Result->flags |= ConstantMark;
    if (ConstantComponent) {
      Result->swizzle[0] = uint32_t(C);
      Result->swizzle[1] = Result->swizzle[2] = Result->swizzle[3] = EmptyLane;
    }
    return finish(Result);
  }

  // ---- Pointer road ----
  Value *Ptr = Base->info->value;
  // The pointer itself does not tell its pointee type, so CurTy follows it through each
  // getelementptr step.
  Type *CurTy = Base->info->storageType;
  // A base that is no address can be passed on whole but not indexed, so a chain without indexes
  // just copies the operand.
  if (!Ptr || !Ptr->getType()->isPointerTy()) {
    if (Remaining.empty()) {
      IROperand *Result = irGen->createOperandCopy(*Base);
      return finish(Result);
    }
    return refuse("access chain base is no pointer");
  }
  if (!CurTy)
    CurTy = irGen->getOrCreateTypeForId(BaseType->operands[0], false);
  int32_t Lane = -1;
  Type *LaneVectorTy = nullptr;
  for (uint32_t I = 0; I < Remaining.size(); ++I) {
    Value *X = indexValue(Remaining[I]);
    if (!X)
      return 0;
    uint64_t C;
    if (auto *VT = dyn_cast<FixedVectorType>(CurTy)) {
      // A constant lane leaves Ptr at the vector and ends the walk; index 9 into a vec4 gives lane
      // 3. A run-time index has no lane to name, so it steps the pointer to the scalar.
      if (constantOf(X, C)) {
        Lane = int32_t(std::min<uint64_t>(C, VT->getNumElements() - 1));
        LaneVectorTy = VT;
        break;
      }
      Ptr = irGen->createElementPointer(CurTy, Ptr, X);
      CurTy = VT->getElementType();
      continue;
    }
    if (auto *ST = dyn_cast<StructType>(CurTy)) {
      if (!constantOf(X, C) || C >= ST->getNumElements())
        return refuse("struct index is no constant below the member count");
      Ptr = irGen->createElementPointer(CurTy, Ptr, X);
      CurTy = ST->getElementType(unsigned(C));
      continue;
    }
    if (auto *AT = dyn_cast<ArrayType>(CurTy)) {
      // Array indexes are used as they come, constants included; there is no clamping here.
      Ptr = irGen->createElementPointer(CurTy, Ptr, X);
      CurTy = AT->getElementType();
      continue;
    }
    return refuse("access chain walks past its type");
  }
  auto Info = irGen->makeInfo();
  Info->value = Ptr;
  // With a lane, the vector's address: the swizzle selects the component.
  Info->storageType = Lane >= 0 ? LaneVectorTy : CurTy;
  Info->componentCount = 1;
  IROperand *Result = irGen->createOperand(std::move(Info), Flags);
  Result->flags |= Base->flags & OperandWordStorage;
  if (Lane >= 0) {
    Result->swizzle[0] = uint32_t(Lane);
    Result->swizzle[1] = Result->swizzle[2] = Result->swizzle[3] = EmptyLane;
    // Reading the lane is noted where it is chosen, because the result no longer shows which
    // variable it came from unless finish keeps the symbol.
    if (Lane == 3 && BaseSym && BaseSym->type.qualifier == 39)
      irGen->fragCoordWRead = true;
  }
  return finish(Result);
}
