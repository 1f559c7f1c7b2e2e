//===- VGPUSymbolInfo.cpp - Symbol-information metadata nodes -------------===//
//
// Writer and reader of the ten-operand symbol node. The reader is lenient
// with what it does not understand (zero or an empty list) because nodes of
// older writers and of hand-written IR reach it.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IRMeta/VGPUSymbolInfo.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Type.h"

using namespace llvm;

namespace vgpu {

namespace {
// Converts symbol records to metadata nodes and back, and maps a symbol's kind to the name of the
// list it belongs in. The enumerators are the operand positions used by both createMDNode and
// decodeSymbolInfo, so reordering them changes the node format. The writer shares equal 32-bit
// operands through Int32Operands; the reader goes through readInt, which turns short or odd nodes
// into zeros.
enum Operand : unsigned {
  OpValue,
  OpKind,
  OpField2,
  OpLayout,
  OpField4,
  OpField5,
  OpFieldList,
  OpField7,
  OpField8,
  OpField9,
  NumOperands
};

// The 32-bit operands of one node, each distinct value looked up once: most
// fields are zero or repeat a neighbour.
class Int32Operands {
public:
  explicit Int32Operands(LLVMContext &Ctx) : Ty(Type::getInt32Ty(Ctx)) {}

  IntegerType *type() const { return Ty; }

  // The arrays need no bounds check as long as one object serves one node: createMDNode calls this
  // 7 times and there is room for 10 distinct values.
  Metadata *get(uint32_t V) {
    for (unsigned I = 0; I != Size; ++I)
      if (Values[I] == V)
        return Nodes[I];
    Metadata *MD = ConstantAsMetadata::get(ConstantInt::get(Ty, V));
    Values[Size] = V;
    Nodes[Size++] = MD;
    return MD;
  }

private:
  IntegerType *Ty;
  unsigned Size = 0;
  uint32_t Values[NumOperands];
  Metadata *Nodes[NumOperands];
};
} // namespace

MDNode *VGPUSymbolInfo::createMDNode(LLVMContext &Ctx,
                                     const VGPUSymbolInfo &Info) {
  Int32Operands I32(Ctx);
  Metadata *Ops[NumOperands];
  // A record without a global gets a null operand, which the reader's dyn_extract_or_null turns
  // back into a null value.
  Ops[OpValue] = Info.value ? ConstantAsMetadata::get(Info.value) : nullptr;
  Ops[OpKind] = I32.get(Info.kind);
  Ops[OpField2] = I32.get(Info.field2);
  // The layout is the one 64-bit integer operand, so it cannot come from the i32 cache.
  Ops[OpLayout] = ConstantAsMetadata::get(
      ConstantInt::get(Type::getInt64Ty(Ctx), Info.layout));
  Ops[OpField4] = I32.get(Info.field4);
  Ops[OpField5] = I32.get(Info.field5);
  Constant *List;
  // A vector constant needs at least one element, so an empty list is written as an undef i32. The
  // reader's cast to ConstantDataVector fails on that and leaves the list empty.
  if (Info.fieldList.empty())
    List = UndefValue::get(I32.type());
  else
    List = ConstantDataVector::get(
        Ctx, ArrayRef<uint32_t>(Info.fieldList.data(), Info.fieldList.size()));
  Ops[OpFieldList] = ConstantAsMetadata::get(List);
  Ops[OpField7] = I32.get(Info.field7);
  Ops[OpField8] = I32.get(Info.field8);
  Ops[OpField9] = I32.get(Info.field9);
  return MDNode::get(Ctx, Ops);
}

// The integer value of operand I, 0 when it is missing or not an integer
// constant.
static uint64_t readInt(const MDNode *Node, unsigned I) {
  if (I >= Node->getNumOperands())
    return 0;
  auto *C = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(I));
  if (!C)
    return 0;
  // The limit concerns significant bits, not the type's width: an i128 holding 5 passes. The value
  // is zero-extended, so an i32 of -1 reads as 4294967295.
  VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
              "Too many bits for uint64_t");
  return C->getZExtValue();
}

// Node must not be null, but it may be short: operands past its end read as 0, null or an empty
// list. The old field list is cleared, so a record can be reused for another node.
void decodeSymbolInfo(const MDNode *Node, VGPUSymbolInfo &Info) {
  VGPU_ASSERT(Node, "symbol-information node is null");
  Info.value = Node->getNumOperands() > OpValue
                   ? mdconst::dyn_extract_or_null<GlobalVariable>(
                         Node->getOperand(OpValue))
                   : nullptr;
  Info.kind = uint32_t(readInt(Node, OpKind));
  Info.field2 = uint32_t(readInt(Node, OpField2));
  Info.layout = readInt(Node, OpLayout);
  Info.field4 = uint32_t(readInt(Node, OpField4));
  Info.field5 = uint32_t(readInt(Node, OpField5));
  Info.fieldList.clear();
  if (Node->getNumOperands() > OpFieldList)
    if (auto *List = mdconst::dyn_extract_or_null<ConstantDataVector>(
            Node->getOperand(OpFieldList)))
      if (List->getElementType()->isIntegerTy())
        for (unsigned I = 0, E = List->getNumElements(); I != E; ++I)
          Info.fieldList.push_back(uint32_t(List->getElementAsInteger(I)));
  Info.field7 = uint32_t(readInt(Node, OpField7));
  Info.field8 = uint32_t(readInt(Node, OpField8));
  Info.field9 = uint32_t(readInt(Node, OpField9));
}

// Kinds 6, 21, 22, 23, 25 and those above 28 have no list and reach the default case.
StringRef getSymbolListName(uint32_t Kind) {
  switch (Kind) {
  case 0:
  case 1:
  case 7:
  case 10:
  case 11:
  case 14:
  case 15:
  case 16:
  case 17:
  case 18:
  case 27:
  case 28:
    return contract::SymbolsConst;
  case 2:
  case 4:
  case 8:
  case 9:
  case 12:
  case 13:
    return contract::SymbolsInput;
  case 3:
  case 5:
  case 19:
  case 20:
    return contract::SymbolsOutput;
  case 24:
    return contract::SymbolsBuffer;
  case 26:
    return contract::SymbolsShared;
  default:
    return "";
  }
}

} // namespace vgpu
