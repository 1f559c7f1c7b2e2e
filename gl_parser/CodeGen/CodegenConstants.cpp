//===- CodegenConstants.cpp - Constant nodes and built-in constants ------===//
//
// Constant nodes become LLVM constants (aggregates inside functions through
// private "global_var" globals); the built-in limits and gl_HelperInvocation
// come from the IR generator.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

#include "gl_core/irgen/IROperand.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"

#include "intrinsics/VGPUIntrinsics.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <string>

#define VGLC_CODEGEN_PATH "gl_parser/CodeGen/CodegenConstants"

using namespace llvm;

namespace VI = vgpu::Intrinsic;

namespace {
// The operand flag of a constant's operand.
constexpr uint32_t OperandConstantBit = 1u << 10;
} // namespace

// The value of a built-in constant reference: the cached plain value, with
// a specialization-constant read in its first component when the reference
// asks for one. The read is made where the reference is, every time: a
// cached read would not dominate a reference in another block.
void Codegen::visitBuiltInConstant(uint32_t Code, uint32_t Flag,
                                   int32_t SpecId) {
  if (Code < EvqHelperInvocation || Code > 163) {
    std::string Message =
        "built-in constant of qualifier " + std::to_string(Code);
    ::LLVMAssert(Message.c_str(), VGLC_CODEGEN_PATH, __LINE__);
  }
  LLVMIRGen &G = *IRGenerator;
  bool Sixteen = Flag != 0;
  if (Code == EvqHelperInvocation) {
    Symbol *Index = G.getSampleIDSymbol(Symbols.get());
    Symbol *Mask = G.getSampleMaskInSymbol(Symbols.get());
    pushOperand(G.emitHelperInvocation(Index, Mask, Sixteen));
    return;
  }
  IROperand *Value = BuiltInConstants[Code];
  if (!Value) {
    if (Code == EvqWorkGroupSize) {
      Value = G.emitWorkGroupSize(Sixteen);
      // Reads of specialized local sizes are placed at this reference;
      // later references build their own.
      if (G.localSizeUsesSpecConstants) {
        pushOperand(Value);
        Value = nullptr;
      }
    } else {
      Value = G.emitBuiltInConstant(Code, Sixteen);
    }
    if (!Value)
      return;
    BuiltInConstants[Code] = Value;
    if (SpecId == -1) {
      pushOperand(Value);
      return;
    }
  } else if (SpecId == -1) {
    pushOperand(Value);
    return;
  }
  IROperand *Read = G.createOperandCopy(*Value);
  auto *Default = dyn_cast_or_null<Constant>(Read->info->getComponent(0));
  if (!Default)
    ::LLVMAssert("built-in constant without a constant value",
                 VGLC_CODEGEN_PATH, __LINE__);
  Read->info->setComponent(
      0, G.createSpecialConstantCall(uint32_t(SpecId),
                                     VI::vgpu_get_special_const_int, Default,
                                     nullptr));
  Read->info->componentCount = std::max(Read->info->componentCount, 1);
  pushOperand(Read);
}

llvm::Constant *Codegen::buildConstant(TAstConstantNode *Node,
                                       llvm::Type *&Type,
                                       SmallVectorImpl<Constant *> *Lanes) {
  const TSlType &T = Node->getType();
  const ConstantUnion *Values = Node->getUnionArrayPointer();
  unsigned Index = 0;
  if (T.isArray()) {
    std::vector<unsigned> Positions;
    return makeArrayConstant(Values, Index, T, Type, T.getArraySizes(),
                             Positions);
  }
  if (T.getStruct())
    return makeStructConstant(Values, Index, T, Type);
  if (T.isMatrix())
    return makeMatrixConstant(Values, Index, T, Type);
  if (T.isVector())
    return makeVectorConstant(Values, Index, T, Type, Lanes);
  if (T.isScalar())
    return makeScalarConstant(Values, Index, T, Type);
  ::LLVMAssert("constant node of no constant shape", VGLC_CODEGEN_PATH,
               __LINE__);
  return nullptr;
}

void Codegen::visitConstant(TAstConstantNode *Node) {
  LLVMIRGen &G = *IRGenerator;
  const TSlType &T = Node->getType();

  SymbolType ST;
  G.makeSymbolType(ST, T);
  uint32_t &Slots = headWord(7);
  Symbol *Sym = Symbols->createSymbol(ST, Slots);
  copyLayoutValues(Sym, T);
  Slots += Sym->type.getSlotCount();

  llvm::Type *Ty = nullptr;
  SmallVector<Constant *, 4> Lanes;
  llvm::Constant *C = buildConstant(Node, Ty, &Lanes);
  if (!C) {
    // The constant builders reported why.
    checkOperand(nullptr, "a constant node");
    pushOperand(nullptr);
    return;
  }
  uint32_t OpFlags = 0;
  G.getTypeOperandFlags(T, OpFlags);

  llvm::Value *V = C;
  bool Aggregate = T.isMatrix() || T.isArray() || T.getStruct();
  if (!G.assignFlag && Aggregate) {
    // One private global per datum and precision, shared by every use in
    // the functions of the shader.
    GlobalVariable *&Global = ConstantGlobals[OpFlags & 1 ? 0 : 1][C];
    if (!Global)
      Global = new GlobalVariable(*G.module, C->getType(), true,
                                  GlobalValue::PrivateLinkage, C, "global_var");
    V = Global;
  }

  auto Info = IRGenerator->makeInfo();
  Info->location = -1;
  if (T.isMatrix()) {
    Info->vectorSize = uint32_t(T.getMatrixRows());
    Info->arraySize = uint32_t(T.getSize());
  }
  auto *VT = dyn_cast<FixedVectorType>(C->getType());
  if (V == C && VT && T.isVector() && !T.isArray()) {
    // The components themselves: reading one builds no instruction. The
    // lanes the vector was made of are its elements.
    unsigned N = VT->getNumElements();
    for (unsigned I = 0; I < N; ++I)
      Info->setComponent(I, I < Lanes.size() ? Lanes[I]
                                             : C->getAggregateElement(I));
    Info->componentCount = int32_t(N);
    Info->cachedVector = C;
  } else {
    Info->value = V;
    Info->componentCount = 1;
  }
  Info->storageType = C->getType();
  IROperand *Op = G.createOperand(std::move(Info), OpFlags, Sym);
  if (T.getBasicType() == EbtBool)
    Op->flags |= OperandBoolean;
  if (T.isMatrix())
    Op->flags |= OperandHeldByValue;
  Op->flags |= OperandConstantBit;
  pushOperand(Op);
}
