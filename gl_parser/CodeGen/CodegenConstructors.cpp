//===- CodegenConstructors.cpp - Constructors and constant values
//-----------===//
//
// Vector, sampler and matrix constructors and the LLVM constants of constant
// data.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/CodeGen/Codegen.h"

void Codegen::constructVector(TAstAggregateNode *Node,
                              TAstAggregateNode::TNodeList &Arguments) {
  (void)Node;
  (void)Arguments;
  reportNotGenerated("vector constructors");
  pushOperand(nullptr);
}

void Codegen::foldConstantArguments(TAstAggregateNode::TNodeList &Arguments) {
  (void)Arguments;
}

void Codegen::reverseTopOperands(unsigned Count) { (void)Count; }

void Codegen::constructSampler(TAstAggregateNode *Node,
                               TAstAggregateNode::TNodeList &Arguments) {
  (void)Node;
  (void)Arguments;
  reportNotGenerated("sampler constructors");
  pushOperand(nullptr);
}

void Codegen::constructMatrixFromMatrix(llvm::Value *Dest, unsigned Columns,
                                        unsigned Rows, uint32_t Flags) {
  (void)Dest;
  (void)Columns;
  (void)Rows;
  (void)Flags;
  reportNotGenerated("matrix conversions");
}

llvm::Constant *Codegen::makeScalarConstant(const ConstantUnion *Values,
                                            unsigned &Index,
                                            const TSlType &Type,
                                            llvm::Type *&IRType) {
  (void)Values;
  (void)Index;
  (void)Type;
  (void)IRType;
  reportNotGenerated("scalar constants");
  return nullptr;
}

llvm::Constant *Codegen::makeVectorConstant(const ConstantUnion *Values,
                                            unsigned &Index,
                                            const TSlType &Type,
                                            llvm::Type *&IRType) {
  (void)Values;
  (void)Index;
  (void)Type;
  (void)IRType;
  reportNotGenerated("vector constants");
  return nullptr;
}

llvm::Constant *Codegen::makeMatrixConstant(const ConstantUnion *Values,
                                            unsigned &Index,
                                            const TSlType &Type,
                                            llvm::Type *&IRType) {
  (void)Values;
  (void)Index;
  (void)Type;
  (void)IRType;
  reportNotGenerated("matrix constants");
  return nullptr;
}

llvm::Constant *Codegen::makeStructConstant(const ConstantUnion *Values,
                                            unsigned &Index,
                                            const TSlType &Type,
                                            llvm::Type *&IRType) {
  (void)Values;
  (void)Index;
  (void)Type;
  (void)IRType;
  reportNotGenerated("struct constants");
  return nullptr;
}

llvm::Constant *Codegen::makeArrayConstant(const ConstantUnion *Values,
                                           unsigned &Index, const TSlType &Type,
                                           llvm::Type *&IRType,
                                           TArraySizes *Dims,
                                           std::vector<unsigned> &Positions) {
  (void)Values;
  (void)Index;
  (void)Type;
  (void)IRType;
  (void)Dims;
  (void)Positions;
  reportNotGenerated("array constants");
  return nullptr;
}
