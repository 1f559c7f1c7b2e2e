//===- VGPUIntrinsicLoweringTest.cpp - Calls through the dispatcher -------===//
//
// The dispatch table as the data file holds it, the refusals that end a
// request, the machine block that ends an IR block's chain when a lowering
// splits it, the 36 conversions as a table, and the .ll fixtures of the
// dispatcher, the math and the conversion intrinsics (isel/, through
// vgpu-llc and FileCheck).
//
//===----------------------------------------------------------------------===//
#include "VGPUIselFixture.h"
#include "VGPUSelectorTestSupport.h"

#include "VGPUIntrinsicLowering.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/IR/CFG.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

using namespace llvm;
using namespace vglc_test;

namespace {

const std::string PelixDir =
    std::string(VGLC_SOURCE_DIR) + "/llvm/lib/Target/Pelix/";

// The names of the data file's rows, in file order.
std::vector<std::string> rowNamesOfFile() {
  std::ifstream In(PelixDir + "VGPUIntrinsicLowering.def");
  std::vector<std::string> Names;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("VGPU_LOWERING(\"", 0) != 0)
      continue;
    size_t B = Line.find('"') + 1;
    Names.push_back(Line.substr(B, Line.find('"', B) - B));
  }
  return Names;
}

TEST(IntrinsicDispatchTable, OneRowPerLineKeyedByIdentifier) {
  std::vector<std::string> Names = rowNamesOfFile();
  ArrayRef<VGPU::LoweringRow> Rows = VGPU::getIntrinsicLoweringRows();
  ASSERT_EQ(Names.size(), Rows.size());
  // Every row has an identifier, the shared-memory atomics that LLVM 19 no
  // longer has among them (they are ours now).
  std::map<unsigned, std::string> ByID;
  for (size_t I = 0; I != Rows.size(); ++I) {
    EXPECT_EQ(Names[I], Rows[I].Name);
    unsigned ID = VGPU::getLoweringRowID(Rows[I]);
    EXPECT_NE(ID, 0u) << Rows[I].Name;
    if (!ID)
      continue;
    EXPECT_TRUE(ByID.emplace(ID, Rows[I].Name).second)
        << Rows[I].Name << " and " << ByID[ID] << " share an identifier";
    EXPECT_EQ(VGPU::findIntrinsicLowering(ID), &Rows[I]) << Rows[I].Name;
  }
  // Overloaded instances find the row of their stem, ours and LLVM's.
  for (const char *Instance :
       {"llvm.vgpu.fract.f32", "llvm.vorx.f322s32.i32.f16", "llvm.cos.f16",
        "llvm.fptosi.sat.i32.f32", "llvm.vgpu.fcombine4.f32",
        "llvm.lifetime.start.p0"}) {
    const VGPU::LoweringRow *R = VGPU::findIntrinsicLowering(
        vgpu::lookupIntrinsicID(Instance, std::strlen(Instance)));
    ASSERT_TRUE(R) << Instance;
    EXPECT_TRUE(StringRef(Instance).starts_with(R->Name)) << Instance;
  }
  // No row: what only unlinked modules hold.
  const char *Unlinked = "llvm.vgpu.get.sym.loc.by.enum.i16.p0i16.i16";
  EXPECT_EQ(VGPU::findIntrinsicLowering(
                vgpu::lookupIntrinsicID(Unlinked, std::strlen(Unlinked))),
            nullptr);
}

TEST(IntrinsicDispatchTable, RoutinesBuiltHereAndLater) {
  std::map<std::string, std::pair<size_t, size_t>> ByRoutine; // rows, built
  for (const VGPU::LoweringRow &R : VGPU::getIntrinsicLoweringRows()) {
    auto &E = ByRoutine[R.Routine];
    ++E.first;
    E.second += VGPU::hasLoweringRoutine(R);
  }
  struct Want {
    const char *Routine;
    size_t Rows;
    bool Built;
  } Wants[] = {{"selectMathIntrinsic", 42, true}, {"selectConversion", 38, true},
               {"selectRoundAZ", 1, true},        {"selectRoundNE", 1, true},
               {"selectComposeI64", 1, true},     {"selectImageIntrinsic", 68, true},
               {"selectCombine", 62, true},      {"selectSample", 10, true},
               {"selectCall", 1, false}};
  for (const Want &W : Wants) {
    EXPECT_EQ(ByRoutine[W.Routine].first, W.Rows) << W.Routine;
    EXPECT_EQ(ByRoutine[W.Routine].second, W.Built ? W.Rows : 0) << W.Routine;
  }
  // The dispatcher's own cases: 12 accepted without code, 14 inline, 5 not
  // selectable.
  size_t NoOps = 0, Inline = 0, Fatal = 0;
  for (const VGPU::LoweringRow &R : VGPU::getIntrinsicLoweringRows()) {
    if (StringRef(R.Routine) != "selectIntrinsic")
      continue;
    NoOps += R.Result == VGPU::LoweringResult::True;
    Inline += R.Result == VGPU::LoweringResult::Routine;
    Fatal += R.Result == VGPU::LoweringResult::Fatal;
  }
  EXPECT_EQ(NoOps, 12u);
  EXPECT_EQ(Inline, 14u);
  EXPECT_EQ(Fatal, 5u);
}

// Without the keep-going option a refused call is printed and ends the
// request.
TEST(IntrinsicDispatchRefusals, PrintTheCallAndEndTheRequest) {
  struct Case {
    const char *Decl, *Call, *Message;
  } Cases[] = {
      {"declare i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0.i16(ptr, i16, i32)",
       "%r = call i16 @llvm.vgpu.get.sym.loc.by.enum.i16.p0.i16(ptr null, i16 "
       "0, i32 1)",
       "cannot select: call llvm.vgpu.get.sym.loc.by.enum"},
      {"declare i32 @llvm.vgpu.ibfe.i32(i32, i32, i32)",
       "%r = call i32 @llvm.vgpu.ibfe.i32(i32 1, i32 2, i32 3)",
       "cannot select: call llvm.vgpu.ibfe.i32"},
      {"@fp = global ptr null",
       "%f = load ptr, ptr @fp\n  %r = call i32 %f(i32 1)",
       "cannot select: call indirect"},
  };
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string(K.Decl) + "\ndefine void @main() {\n  " +
                        K.Call + "\n  ret void\n}\n"));
    testing::internal::CaptureStderr();
    expectSelectionEndsWith(F, K.Message);
    std::string Err = testing::internal::GetCapturedStderr();
    if (!StringRef(K.Message).ends_with("indirect")) {
      std::string Callee =
          "= call " +
          StringRef(K.Call).split(" = call ").second.split('(').first.str() +
          "(";
      EXPECT_NE(Err.find(Callee), std::string::npos)
          << "the call is not printed: " << Err;
    }
  }
}

// The 24-bit products through the dispatcher: the signed family for smul24,
// the unsigned one for umul24, a constant operand as the immediate form
// (second, as the products commute), flag A in bit 11 of the flags.
TEST(IntrinsicDispatchMul24, FamilyBySignednessAndImmediateForms) {
  struct Case {
    const char *Call;
    bool FlagA;
    unsigned Opcode;
    std::optional<int32_t> Imm; // the immediate source
  } Cases[] = {
      {"call i32 @llvm.vgpu.smul24.i32(i32 %a, i32 %b)", false, VGPU::IMUL24rr,
       std::nullopt},
      {"call i32 @llvm.vgpu.umul24.i32(i32 %a, i32 %b)", true, VGPU::UMUL24rr,
       std::nullopt},
      {"call i32 @llvm.vgpu.umul24.i32(i32 %a, i32 5)", false, VGPU::UMUL24ri,
       5},
      {"call i32 @llvm.vgpu.smul24.i32(i32 -3, i32 %b)", true, VGPU::IMUL24ri,
       -3},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Call);
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string("declare i32 @llvm.vgpu.smul24.i32(i32, "
                                    "i32)\n"
                                    "declare i32 @llvm.vgpu.umul24.i32(i32, "
                                    "i32)\n"
                                    "define i32 @main(i32 %a, i32 %b) {\n"
                                    "  %m = ") +
                        K.Call + "\n  ret i32 %m\n}\n"));
    VGPUFastISel &S = F.selector();
    auto &MRI = F.MF->getRegInfo();
    Function &Fn = *F.M->getFunction("main");
    Register A = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    Register B = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
    S.updateValueMap(Fn.getArg(0), A);
    S.updateValueMap(Fn.getArg(1), B);
    auto *Call = cast<CallBase>(F.inst("m"));
    ASSERT_TRUE(S.selectIntrinsicCall(Call, K.FlagA, false));
    ASSERT_EQ(F.MF->front().size(), 1u) << F.mir();
    const MachineInstr &MI = F.MF->front().front();
    EXPECT_EQ(MI.getOpcode(), K.Opcode) << F.mir();
    EXPECT_EQ(MI.getOperand(0).getReg(), S.lookupValueReg(Call));
    // The register source is the argument that is not the constant.
    Register Src = isa<ConstantInt>(Call->getArgOperand(0)) ? B : A;
    EXPECT_EQ(MI.getOperand(1).getReg(), Src);
    if (K.Imm) {
      ASSERT_TRUE(MI.getOperand(2).isImm());
      EXPECT_EQ(int32_t(MI.getOperand(2).getImm()), *K.Imm);
    } else {
      EXPECT_EQ(MI.getOperand(2).getReg(), B);
    }
    uint64_t Flags = uint64_t(MI.getOperand(MI.getNumOperands() - 1).getImm());
    EXPECT_EQ(Flags & 0xFFFFFFFFu, 1u | (K.FlagA ? 1u << 11 : 0u));
  }
}

TEST(IntrinsicDispatchRefusals, ComputedCalleeIsNotSelected) {
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  SelectorFixture F;
  ASSERT_TRUE(F.parse("@fp = global ptr null\n"
                      "define void @main() {\n"
                      "  %f = load ptr, ptr @fp\n"
                      "  %r = call i32 %f(i32 1)\n"
                      "  ret void\n}\n"));
  F.select();
  EXPECT_EQ(F.TM->getSelectionRefusals().at("call indirect"), 1u);
}

TEST(IntrinsicDispatchInline, InfiniteLoopSetsTheTargetFlag) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("declare void @llvm.infinite.loop()\n"
                      "define void @main() {\n"
                      "  call void @llvm.infinite.loop()\n"
                      "  ret void\n}\n"));
  EXPECT_FALSE(F.TM->getInfiniteLoopFlag());
  F.select();
  EXPECT_TRUE(F.TM->getInfiniteLoopFlag());
  EXPECT_TRUE(F.machineVerified());
}

// A lowering that splits a block moves the end of the block's chain; the
// PHIs of its successors take their incoming values from the new end.
TEST(IntrinsicDispatchBlocks, PHIsTakeIncomingBlocksFromTheChainEnd) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define i32 @main(i1 %c) {\n"
                      "entry:\n"
                      "  br i1 true, label %a, label %b\n"
                      "a:\n"
                      "  br label %join\n"
                      "b:\n"
                      "  br label %join\n"
                      "join:\n"
                      "  %p = phi i32 [ 7, %a ], [ 9, %b ]\n"
                      "  ret i32 %p\n}\n"));
  VGPUFastISel &S = F.selector();
  FunctionLoweringInfo &FLI = *F.FuncInfo;
  const Function &Fn = *F.M->getFunction("main");
  ReversePostOrderTraversal<const Function *> RPOT(&Fn);
  for (const BasicBlock *BB : RPOT) {
    FLI.MBB = FLI.MBBMap[BB];
    FLI.InsertPt = FLI.MBB->getFirstNonPHI();
    S.startNewBlock();
    for (auto It = BB->rbegin(); It != BB->rend() && !isa<PHINode>(*It);
         ++It) {
      S.recomputeInsertPt();
      ASSERT_TRUE(S.selectInstruction(&*It));
    }
  }
  // Split block a after its first instruction: its jump moves into a new
  // block that stands for no IR block.
  const BasicBlock *A = nullptr;
  for (const BasicBlock &BB : Fn)
    if (BB.getName() == "a")
      A = &BB;
  MachineBasicBlock *Head = FLI.MBBMap[A];
  MachineBasicBlock *Tail = F.MF->CreateMachineBasicBlock();
  F.MF->insert(std::next(Head->getIterator()), Tail);
  Tail->splice(Tail->end(), Head, Head->getFirstTerminator(), Head->end());
  Tail->transferSuccessors(Head);
  Head->addSuccessor(Tail);
  BuildMI(*Head, Head->end(), DebugLoc(), F.TM->getInstrInfo()->get(VGPU::JUMP))
      .addMBB(Tail)
      .addImm(1);
  S.setChainEndBlock(A, Tail);
  EXPECT_EQ(S.getChainEndBlock(A), Tail);
  for (const BasicBlock &BB : Fn)
    ASSERT_TRUE(S.lowerBlockPHIs(&BB));
  // The PHI names the tail; 7 is moved into a register in the tail.
  MachineBasicBlock *Join = &F.MF->back();
  ASSERT_TRUE(Join->front().isPHI());
  const MachineInstr &PHI = Join->front();
  ASSERT_EQ(PHI.getNumOperands(), 5u);
  bool FromTail = false;
  for (unsigned K = 2; K < PHI.getNumOperands(); K += 2)
    if (PHI.getOperand(K).getMBB() == Tail) {
      FromTail = true;
      const MachineInstr *Def =
          F.MF->getRegInfo().getVRegDef(PHI.getOperand(K - 1).getReg());
      ASSERT_TRUE(Def);
      EXPECT_EQ(Def->getParent(), Tail);
    }
  EXPECT_TRUE(FromTail) << F.mir();
  EXPECT_TRUE(F.machineVerified()) << F.mir();
}

// The 36 conversions on registers with saturation asked: a plain copy
// where the value types agree and the pair cannot saturate, the kind's move
// with bit 11 for s16 to s16, CVTr with destination + 256 x source
// otherwise; bit 11 only where the pair can saturate.
TEST(ConversionIntrinsics, ThirtySixConversions) {
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  const char *Kinds[] = {"f16", "f32", "u16", "u32", "s16", "s32"};
  auto IRType = [](unsigned K) -> std::string {
    return K == 0 ? "half" : K == 1 ? "float" : (K % 2 == 0 ? "i16" : "i32");
  };
  auto TypeText = [](unsigned K) -> std::string {
    return K == 0 ? "f16" : K == 1 ? "f32" : (K % 2 == 0 ? "i16" : "i32");
  };
  // The value of each source kind: a conversion from an argument for the
  // 16-bit kinds.
  auto Source = [&](unsigned K) -> std::string {
    if (K == 1 || K == 3 || K == 5)
      return "";
    std::string From = K == 0 ? "f32" : "s32", FromTy = K == 0 ? "float" : "i32";
    std::string Name = std::string("llvm.vorx.") + From + "2" + Kinds[K] +
                       "." + TypeText(K) + "." + (K == 0 ? "f32" : "i32");
    return "  %s = call " + IRType(K) + " @" + Name + "(" + FromTy +
           " %a, i1 false, i8 0)\n";
  };
  auto SourceDecl = [&](unsigned K) -> std::string {
    if (K == 1 || K == 3 || K == 5)
      return "";
    std::string From = K == 0 ? "f32" : "s32", FromTy = K == 0 ? "float" : "i32";
    return "declare " + IRType(K) + " @llvm.vorx." + From + "2" + Kinds[K] +
           "." + TypeText(K) + "." + (K == 0 ? "f32" : "i32") + "(" + FromTy +
           ", i1, i8)\n";
  };
  for (unsigned Src = 0; Src != 6; ++Src)
    for (unsigned Dst = 0; Dst != 6; ++Dst) {
      std::string Label = std::string(Kinds[Src]) + "2" + Kinds[Dst];
      std::string Name = "llvm.vorx." + Label + "." + TypeText(Dst) + "." +
                         TypeText(Src);
      std::string ArgTy = Src == 0 || Src == 1 ? "float" : "i32";
      std::string Value = Source(Src).empty() ? "%a" : "%s";
      SelectorFixture F;
      ASSERT_TRUE(F.parse("define void @main(" + ArgTy + " %a) {\n" +
                          Source(Src) + "  %r = call " + IRType(Dst) + " @" +
                          Name + "(" + IRType(Src) + " " + Value +
                          ", i1 true, i8 0)\n"
                          "  call void @use(" + IRType(Dst) + " %r)\n"
                          "  ret void\n}\n"
                          "declare void @use(" + IRType(Dst) + ")\n" +
                          SourceDecl(Src) + "declare " + IRType(Dst) + " @" +
                          Name + "(" + IRType(Src) + ", i1, i8)\n"));
      MachineFunction &MF = F.select();
      EXPECT_TRUE(F.machineVerified()) << Label;
      // The conversion is the instruction just above the refused use's
      // first instruction: find the one that defines a register and is
      // not an undefined value.
      const MachineInstr *Conv = nullptr;
      for (const MachineInstr &MI : MF.front())
        if (MI.getOpcode() == VGPU::CVTr || MI.isCopy() ||
            MI.getOpcode() == VGPU::FMOVrr || MI.getOpcode() == VGPU::HFMOVrr ||
            MI.getOpcode() == VGPU::IMOVrr || MI.getOpcode() == VGPU::HIMOVrr)
          Conv = &MI; // the last one is the call's
      ASSERT_TRUE(Conv) << Label << "\n" << F.mir();
      bool Same = Src == Dst;
      bool SameType = IRType(Src) == IRType(Dst);
      bool Saturates = VGPUInstrInfo::conversionCanSaturate(Src, Dst);
      if (SameType && !Saturates) {
        EXPECT_TRUE(Conv->isCopy()) << Label << "\n" << F.mir();
        continue;
      }
      if (Same) {
        // s16 to s16 saturates: the kind's move with bit 11.
        EXPECT_EQ(Conv->getOpcode(), VGPU::HIMOVrr) << Label;
        EXPECT_EQ(Conv->getOperand(2).getImm(), 2049) << Label;
        continue;
      }
      ASSERT_EQ(Conv->getOpcode(), VGPU::CVTr) << Label << "\n" << F.mir();
      EXPECT_EQ(Conv->getOperand(2).getImm(), int64_t(Dst | Src << 8)) << Label;
      EXPECT_EQ(Conv->getOperand(3).getImm(), Saturates ? 2049 : 1) << Label;
    }
}

TEST(ConversionIntrinsics, SaturatingPairs) {
  // Source first: 0 f16, 1 f32, 2 u16, 3 u32, 4 s16, 5 s32.
  const bool Want[6][6] = {
      {0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 0},
      {0, 0, 1, 0, 1, 1}, {0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 1, 0}};
  for (unsigned S = 0; S != 6; ++S)
    for (unsigned D = 0; D != 6; ++D)
      EXPECT_EQ(VGPUInstrInfo::conversionCanSaturate(S, D), Want[S][D])
          << S << " to " << D;
  EXPECT_FALSE(VGPUInstrInfo::conversionCanSaturate(6, 2));
}

// Halves already in the result's two registers need no copy.
TEST(ConversionIntrinsics, ComposeInPlaceEmitsNothing) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("declare i64 @llvm.vgpu.compose.i64(i32, i32)\n"
                      "define void @main(i32 %l, i32 %h) {\n"
                      "  %c = call i64 @llvm.vgpu.compose.i64(i32 %l, i32 %h)\n"
                      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  const Function &Fn = *F.M->getFunction("main");
  Register R = S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3);
  S.updateValueMap(Fn.getArg(0), R, 1);
  S.updateValueMap(Fn.getArg(1), Register(R.id() + 1), 1);
  const auto *Call = cast<CallBase>(F.inst("c"));
  S.updateValueMap(Call, R, 2);
  ASSERT_TRUE(S.selectComposeI64(Call));
  EXPECT_TRUE(F.MF->front().empty()) << F.mir();
  // Swapped halves are copied.
  S.updateValueMap(Fn.getArg(0), Register(R.id() + 1), 1);
  S.updateValueMap(Fn.getArg(1), R, 1);
  ASSERT_TRUE(S.selectComposeI64(Call));
  EXPECT_EQ(F.MF->front().size(), 2u) << F.mir();
}

TEST(MathIntrinsics, TypesOutsideTheRowsEndTheRequest) {
  struct Case {
    const char *Decl, *Call, *Message;
  } Cases[] = {
      {"declare double @llvm.fabs.f64(double)",
       "%r = call double @llvm.fabs.f64(double 1.0)", nullptr},
      {"declare float @llvm.vgpu.absneg.f32(float, i32)",
       "%r = call float @llvm.vgpu.absneg.f32(float 1.0, i32 3)",
       "llvm.vgpu.absneg: an absneg mode other than 0, 1 and 2"},
      {"declare i32 @llvm.vgpu.iabsneg.i32(i32, i32)\n@g = global i32 0",
       "%m = load i32, ptr @g\n  %r = call i32 @llvm.vgpu.iabsneg.i32(i32 1, "
       "i32 %m)",
       "cannot select: call llvm.vgpu.iabsneg.i32"},
  };
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string(K.Decl) + "\ndefine void @main() {\n  " +
                        K.Call + "\n  ret void\n}\n"));
    if (K.Message) {
      expectSelectionEndsWith(F, K.Message);
      continue;
    }
    EXPECT_THROW(F.select(), vgpu::FatalError) << K.Call;
  }
}

// Copies: byte elements unless the length is a multiple of 4 and both
// alignments at least 4; an "elementtype" gives the pointee the opaque
// pointer lacks. Fills: elements of the fill value's type.
TEST(IntrinsicDispatchMemory, ElementsOfCopiesAndFills) {
  struct Case {
    const char *Call;
    unsigned Bits;
    uint64_t Count;
  } Cases[] = {
      {"call void @llvm.memcpy.p0.p0.i32(ptr align 4 %d, ptr align 4 %s, i32 "
       "10, i1 false)",
       8, 10},
      {"call void @llvm.memcpy.p0.p0.i32(ptr align 4 %d, ptr align 4 %s, i32 "
       "12, i1 false)",
       32, 3},
      {"call void @llvm.memmove.p0.p0.i32(ptr align 4 %d, ptr align 2 %s, i32 "
       "12, i1 false)",
       8, 12},
      {"call void @llvm.memcpy.p0.p0.i32(ptr elementtype(i32) align 4 %d, ptr "
       "elementtype(i32) align 4 %s, i32 2, i1 false)",
       32, 0},
      {"call void @llvm.memset.p0.i32(ptr align 4 %d, i8 0, i32 8, i1 false)",
       8, 8},
  };
  for (const Case &K : Cases) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(
        "declare void @llvm.memcpy.p0.p0.i32(ptr, ptr, i32, i1)\n"
        "declare void @llvm.memmove.p0.p0.i32(ptr, ptr, i32, i1)\n"
        "declare void @llvm.memset.p0.i32(ptr, i8, i32, i1)\n"
        "define void @main() {\n"
        "  %d = alloca [4 x i32]\n  %s = alloca [4 x i32]\n  " +
        std::string(K.Call) + "\n  ret void\n}\n"));
    const CallBase *CI = nullptr;
    for (const Instruction &I : instructions(*F.M->getFunction("main")))
      if (auto *CB = dyn_cast<CallBase>(&I))
        CI = CB;
    ASSERT_TRUE(CI);
    VGPU::MemoryTransferPlan P =
        VGPU::planMemoryTransfer(*CI, F.M->getDataLayout());
    EXPECT_TRUE(P.Element->isIntegerTy(K.Bits)) << K.Call;
    EXPECT_EQ(P.Count, K.Count) << K.Call;
    // One store per element; less than one element selects to nothing.
    F.select();
    EXPECT_TRUE(F.machineVerified()) << K.Call;
    EXPECT_TRUE(F.TM->getSelectionRefusals().empty()) << K.Call;
    unsigned Stores = 0;
    for (const MachineBasicBlock &MBB : *F.MF)
      for (const MachineInstr &MI : MBB)
        Stores += MI.mayStore();
    EXPECT_EQ(Stores, K.Count) << K.Call;
  }
}

// Get pipe info copies the four registers of the pipe argument's record;
// a pipe stored into a local and loaded back resolves to the argument.
TEST(PipeIntrinsics, GetPipeInfoCopiesTheArgumentRecord) {
  const char *Bodies[] = {
      "  %i = call <4 x i32> @llvm.vgpu.get.pipe.info.p1i8(ptr addrspace(1) %p)\n",
      "  %a = alloca ptr addrspace(1)\n"
      "  store ptr addrspace(1) %p, ptr %a\n"
      "  %l = load ptr addrspace(1), ptr %a\n"
      "  %i = call <4 x i32> @llvm.vgpu.get.pipe.info.p1i8(ptr addrspace(1) %l)\n"};
  for (const char *Body : Bodies) {
    SelectorFixture F;
    ASSERT_TRUE(F.parse(std::string("declare <4 x i32> "
                                    "@llvm.vgpu.get.pipe.info.p1i8(ptr addrspace(1))\n"
                                    "define <4 x i32> @main(i32 %n, ptr addrspace(1) %p) {\n") +
                            Body + "  ret <4 x i32> %i\n}\n",
                        7, 7));
    Function &Fn = *F.M->getFunction("main");
    F.TM->setKernelArgCount(Fn, 2);
    KernelArgRecord N, P;
    N.Reg = 0x20000000 + 4;
    N.Name = "n";
    P.Reg = 0x20000000 + 8;
    P.Name = "p";
    F.TM->addKernelArgRecord(N, 1, 0);
    F.TM->addKernelArgRecord(P, 4, 0);
    // Arguments are not lowered here: they read as undefined values.
    OptionScope KeepGoing("vgpu-isel-keep-going", true);
    F.select();
    std::string Text = F.mir();
    for (const char *Cs : {"$cs8", "$cs9", "$cs10", "$cs11"})
      EXPECT_NE(Text.find(std::string("= COPY ") + Cs), std::string::npos)
          << Cs << " in\n" << Text;
    EXPECT_EQ(Text.find("$cs4"), std::string::npos) << Text;
  }
}

// The .ll fixtures.
TEST(IntrinsicDispatchFixtures, NoOpsInlineCasesAndRefusals) {
  runIselFixture("intrinsic-dispatch.ll");
}
TEST(MathIntrinsicsFixtures, Shapes) { runIselFixture("math-intrinsics.ll"); }
TEST(ConversionIntrinsicsFixtures, EdgeCases) {
  runIselFixture("conversion-intrinsics.ll");
}

} // namespace
