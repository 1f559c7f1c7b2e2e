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
} // namespace

static Metadata *intOperand(LLVMContext &Ctx, unsigned Bits, uint64_t V) {
  return ConstantAsMetadata::get(
      ConstantInt::get(IntegerType::get(Ctx, Bits), V, /*isSigned=*/false));
}

MDNode *VGPUSymbolInfo::createMDNode(LLVMContext &Ctx,
                                     const VGPUSymbolInfo &Info) {
  Metadata *Ops[NumOperands];
  Ops[OpValue] = Info.value ? ConstantAsMetadata::get(Info.value) : nullptr;
  Ops[OpKind] = intOperand(Ctx, 32, Info.kind);
  Ops[OpField2] = intOperand(Ctx, 32, Info.field2);
  Ops[OpLayout] = intOperand(Ctx, 64, Info.layout);
  Ops[OpField4] = intOperand(Ctx, 32, Info.field4);
  Ops[OpField5] = intOperand(Ctx, 32, Info.field5);
  Constant *List;
  if (Info.fieldList.empty())
    List = UndefValue::get(Type::getInt32Ty(Ctx));
  else
    List = ConstantDataVector::get(
        Ctx, ArrayRef<uint32_t>(Info.fieldList.data(), Info.fieldList.size()));
  Ops[OpFieldList] = ConstantAsMetadata::get(List);
  Ops[OpField7] = intOperand(Ctx, 32, Info.field7);
  Ops[OpField8] = intOperand(Ctx, 32, Info.field8);
  Ops[OpField9] = intOperand(Ctx, 32, Info.field9);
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
  VGPU_ASSERT(C->getValue().getActiveBits() <= 64,
              "Too many bits for uint64_t");
  return C->getZExtValue();
}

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
