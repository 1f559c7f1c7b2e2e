//===- VGPUSymbolInfoTest.cpp - Symbol and named-pointer nodes ------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "llvm/IRMeta/VGPUNamedPointer.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vgpu;

namespace {

GlobalVariable *makeGlobal(Module &M, StringRef Name) {
  return new GlobalVariable(M, Type::getInt32Ty(M.getContext()), false,
                            GlobalValue::ExternalLinkage, nullptr, Name);
}

Metadata *i32Op(LLVMContext &Ctx, uint32_t V) {
  return ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), V));
}

VGPUSymbolInfo sampleRecord(GlobalVariable *GV, unsigned ListSize) {
  VGPUSymbolInfo S;
  S.value = GV;
  S.kind = 3;
  S.field2 = 0xFFFFFFFF;
  S.layout = 0xFEDCBA9876543210ULL;
  S.field4 = 0x1200;
  S.field5 = 5;
  for (unsigned I = 0; I != ListSize; ++I)
    S.fieldList.push_back(100 + I);
  S.field7 = 7;
  S.field8 = 8;
  S.field9 = 9;
  return S;
}

TEST(VGPUSymbolInfo, RoundTripThroughBitcode) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  std::vector<VGPUSymbolInfo> Records = {
      sampleRecord(makeGlobal(M, "out"), 0),
      sampleRecord(makeGlobal(M, "in"), 3),
      sampleRecord(nullptr, 1),
  };
  Records[1].kind = 2;
  // Fields that repeat one another and zero, as a literal's record has them.
  VGPUSymbolInfo Repeated;
  Repeated.kind = 1;
  Repeated.field2 = Repeated.field4 = 4;
  Repeated.layout = 4;
  Repeated.field8 = 1;
  Records.push_back(Repeated);
  NamedMDNode *List = M.getOrInsertNamedMetadata("vgpu.symbols.output");
  for (const VGPUSymbolInfo &S : Records) {
    MDNode *N = VGPUSymbolInfo::createMDNode(Ctx, S);
    EXPECT_EQ(N->getNumOperands(), 10u);
    EXPECT_EQ(N, VGPUSymbolInfo::createMDNode(Ctx, S)); // uniqued
    List->addOperand(N);
  }
  // Equal values keep their own widths: the layout is i64, the rest i32.
  const MDNode *Last = List->getOperand(3);
  for (unsigned I : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u})
    EXPECT_EQ(mdconst::extract<ConstantInt>(Last->getOperand(I))->getBitWidth(),
              I == 3 ? 64u : 32u)
        << "operand " << I;
  // An empty list is written as undef i32, a list as a vector of i32.
  EXPECT_TRUE(isa<UndefValue>(
      cast<ConstantAsMetadata>(List->getOperand(0)->getOperand(6))
          ->getValue()));
  EXPECT_TRUE(isa<ConstantDataVector>(
      cast<ConstantAsMetadata>(List->getOperand(1)->getOperand(6))
          ->getValue()));

  SmallVector<char, 0> Buffer;
  raw_svector_ostream OS(Buffer);
  WriteBitcodeToFile(M, OS);
  LLVMContext Other;
  Expected<std::unique_ptr<Module>> Back = parseBitcodeFile(
      MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "bc"), Other);
  ASSERT_TRUE(bool(Back));
  NamedMDNode *BackList = (*Back)->getNamedMetadata("vgpu.symbols.output");
  ASSERT_TRUE(BackList);
  ASSERT_EQ(BackList->getNumOperands(), Records.size());
  for (unsigned I = 0; I != Records.size(); ++I) {
    VGPUSymbolInfo Expected = Records[I];
    if (Expected.value)
      Expected.value = (*Back)->getGlobalVariable(Records[I].value->getName());
    VGPUSymbolInfo Read;
    Read.fieldList.push_back(42); // stale contents must go
    decodeSymbolInfo(BackList->getOperand(I), Read);
    EXPECT_TRUE(Read == Expected) << "record " << I;
  }
}

TEST(VGPUSymbolInfo, ShorterNodes) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  GlobalVariable *GV = makeGlobal(M, "g");
  MDNode *Full = VGPUSymbolInfo::createMDNode(Ctx, sampleRecord(GV, 2));
  SmallVector<Metadata *, 10> Ops(Full->op_begin(), Full->op_end());

  for (unsigned Count : {8u, 9u, 10u}) {
    MDNode *N = MDNode::get(Ctx, ArrayRef<Metadata *>(Ops).take_front(Count));
    VGPUSymbolInfo Read;
    Read.field8 = Read.field9 = 77;
    decodeSymbolInfo(N, Read);
    SCOPED_TRACE(Count);
    EXPECT_EQ(Read.value, GV);
    EXPECT_EQ(Read.layout, 0xFEDCBA9876543210ULL);
    EXPECT_EQ(Read.fieldList.size(), 2u);
    EXPECT_EQ(Read.field7, 7u);
    EXPECT_EQ(Read.field8, Count > 8 ? 8u : 0u);
    EXPECT_EQ(Read.field9, Count > 9 ? 9u : 0u);
  }
}

TEST(VGPUSymbolInfo, LenientReading) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                                 GlobalValue::ExternalLinkage, "f", M);
  // Operand 0 a function, operand 1 a string, operand 2 an i64 wider than
  // the field, operand 6 a float vector.
  Metadata *Ops[] = {
      ConstantAsMetadata::get(F),
      MDString::get(Ctx, "x"),
      ConstantAsMetadata::get(
          ConstantInt::get(Type::getInt64Ty(Ctx), 0x100000005ULL)),
      i32Op(Ctx, 1),
      nullptr,
      i32Op(Ctx, 2),
      ConstantAsMetadata::get(
          ConstantDataVector::get(Ctx, ArrayRef<float>({1.0f, 2.0f}))),
      i32Op(Ctx, 3),
  };
  VGPUSymbolInfo Read;
  decodeSymbolInfo(MDNode::get(Ctx, Ops), Read);
  EXPECT_EQ(Read.value, nullptr);
  EXPECT_EQ(Read.kind, 0u);
  EXPECT_EQ(Read.field2, 5u); // truncated to 32 bits
  EXPECT_EQ(Read.layout, 1u);
  EXPECT_EQ(Read.field4, 0u);
  EXPECT_TRUE(Read.fieldList.empty());
  EXPECT_EQ(Read.field7, 3u);

  EXPECT_THROW(decodeSymbolInfo(nullptr, Read), FatalError);

  // A 128-bit constant reads when its value fits in 64 bits, and is fatal
  // otherwise.
  auto *I128 = Type::getInt128Ty(Ctx);
  Metadata *Wide[] = {nullptr,
                      ConstantAsMetadata::get(ConstantInt::get(I128, 9))};
  decodeSymbolInfo(MDNode::get(Ctx, Wide), Read);
  EXPECT_EQ(Read.kind, 9u);
  Wide[1] = ConstantAsMetadata::get(
      ConstantInt::get(Ctx, APInt::getOneBitSet(128, 100)));
  EXPECT_THROW(decodeSymbolInfo(MDNode::get(Ctx, Wide), Read), FatalError);
}

TEST(VGPUSymbolInfo, ListNames) {
  struct Case {
    uint32_t Kind;
    const char *List;
  } Cases[] = {{0, "vgpu.symbols.const"},
               {28, "vgpu.symbols.const"},
               {14, "vgpu.symbols.const"},
               {2, "vgpu.symbols.input"},
               {13, "vgpu.symbols.input"},
               {3, "vgpu.symbols.output"},
               {20, "vgpu.symbols.output"},
               {24, "vgpu.symbols.buffer"},
               {26, "vgpu.symbols.shared"},
               {6, ""},
               {25, ""},
               {29, ""}};
  for (const Case &C : Cases)
    EXPECT_EQ(getSymbolListName(C.Kind), C.List) << C.Kind;
}

TEST(VGPUNamedPointer, Decode) {
  LLVMContext Ctx;
  Module M("m", Ctx);
  GlobalVariable *GV = makeGlobal(M, "base");
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                                 GlobalValue::ExternalLinkage, "f", M);
  auto Words = [&](ArrayRef<uint32_t> W) {
    return ConstantAsMetadata::get(ConstantDataVector::get(Ctx, W));
  };

  VGPUNamedPointer P;
  Metadata *Nine[] = {ConstantAsMetadata::get(GV),
                      Words({1, 2, 3, 4, 5, 6, 7, 8, 9})};
  EXPECT_TRUE(decodeNamedPointer(MDNode::get(Ctx, Nine), P));
  EXPECT_EQ(P.value, GV);
  uint32_t Got[] = {P.word1, P.word2, P.word3, P.word4,
                    P.word5, P.word6, P.word7};
  for (unsigned I = 0; I != 7; ++I)
    EXPECT_EQ(Got[I], I + 1);

  Metadata *Two[] = {ConstantAsMetadata::get(GV), Words({10, 20})};
  EXPECT_TRUE(decodeNamedPointer(MDNode::get(Ctx, Two), P));
  EXPECT_EQ(P.word2, 20u);
  EXPECT_EQ(P.word3, 0u); // not left over from the previous decode
  EXPECT_EQ(P.word7, 0u);

  Metadata *Fn[] = {ConstantAsMetadata::get(F), Words({1})};
  EXPECT_FALSE(decodeNamedPointer(MDNode::get(Ctx, Fn), P));
  EXPECT_EQ(P.value, nullptr);
  EXPECT_EQ(P.word1, 0u);

  EXPECT_FALSE(decodeNamedPointer(nullptr, P));
  EXPECT_TRUE(decodeNamedPointer(MDNode::get(Ctx, {}), P));
  EXPECT_EQ(P.value, nullptr);

  Metadata *Alone[] = {ConstantAsMetadata::get(GV)};
  EXPECT_TRUE(decodeNamedPointer(MDNode::get(Ctx, Alone), P));
  EXPECT_EQ(P.value, GV);
  EXPECT_EQ(P.word1, 0u);
}

} // namespace
