//===- VGPUTargetMachineTablesTest.cpp - Value records and shared tables --===//

#include "VGPUTestMachineFunction.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/VGPU/VGPUAssert.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// Exercises the tables that VGPUTargetMachine keeps for the code generator: records by register
// and by value, work-group sizes, argument lists, slots, promoted values, local memory offsets and
// call-graph facts. The base fixture supplies the target machine, module and machine function.
// Within a test the steps share one target machine, so later expectations depend on the entries
// and removals before them. Repeated insertion differs by table: some keep the first entry, some
// overwrite and one adds up, and the tests pin down which.
class VGPUTargetMachineTables : public MachineInstrTest {
public:
  // The module owns the global. The null initializer makes it a definition, and AS selects its
  // address space.
  GlobalVariable *global(const char *Name, Type *T, unsigned AS = 0) {
    return new GlobalVariable(*M, T, false, GlobalValue::ExternalLinkage,
                              Constant::getNullValue(T), Name, nullptr,
                              GlobalValue::NotThreadLocal, AS);
  }
  // Live starts at 1 so that clearing it later can be observed. FirstReg is left alone because
  // addRegRecord supplies it.
  VGPUValueRecord record(const Value *V, uint32_t Components = 1) {
    VGPUValueRecord R;
    R.V = V;
    R.ComponentCount = Components;
    R.Live = 1;
    return R;
  }
  // Counts the copies kept by value, not the records kept by register.
  unsigned copies() {
    return unsigned(TM->globalRecordsEnd() - TM->globalRecordsBegin());
  }
};

TEST_F(VGPUTargetMachineTables, ValueRecordsKeepOneCopyPerValue) {
  Type *I32 = Type::getInt32Ty(Ctx);
  GlobalVariable *A = global("a", I32), *B = global("b", I32), *C = global("c", I32);
  VGPUTargetMachine &T = *TM;
  VGPUValueRecord Out;
  T.addRegRecord(5, VGPUValueRecord()); // no value: not stored
  EXPECT_FALSE(T.lookupRegRecord(5, Out));
  EXPECT_FALSE(T.lookupGlobalRecord(nullptr, Out));

  T.addRegRecord(10, record(A, 1));
  T.addRegRecord(11, record(A, 4)); // the value's copy is overwritten
  EXPECT_EQ(copies(), 1u);
  ASSERT_TRUE(T.lookupGlobalRecord(A, Out));
  EXPECT_EQ(Out.ComponentCount, 4u);
  EXPECT_EQ(Out.FirstReg, 11u);
  ASSERT_TRUE(T.lookupRegRecord(10, Out)); // the older register keeps its record
  EXPECT_EQ(Out.ComponentCount, 1u);

  // The first mark is set once, on the register's record and the value's copy.
  T.setRegRecordField(11, 7);
  T.setRegRecordField(11, 8);
  ASSERT_TRUE(T.lookupRegRecord(11, Out));
  EXPECT_EQ(Out.FirstMark, 7u);
  ASSERT_TRUE(T.lookupGlobalRecord(A, Out));
  EXPECT_EQ(Out.FirstMark, 7u);
  // From the value: its copy, then the record of the copy's first register.
  T.addRegRecord(20, record(B));
  T.setGlobalRecordField(B, 3);
  ASSERT_TRUE(T.lookupRegRecord(20, Out));
  EXPECT_EQ(Out.FirstMark, 3u);
  EXPECT_TRUE(T.setGlobalRecordMark(B, 9)); // overwrites the copy only
  ASSERT_TRUE(T.lookupGlobalRecord(B, Out));
  EXPECT_EQ(Out.FirstMark, 9u);
  ASSERT_TRUE(T.lookupRegRecord(20, Out));
  EXPECT_EQ(Out.FirstMark, 3u);
  // C has no record yet, and marking it must report false.
  EXPECT_FALSE(T.setGlobalRecordMark(C, 1));
  // The mark is set through the register but checked on B's copy below, so it has to reach both.
  T.setRegRecordSecondMark(20, 6);
  EXPECT_TRUE(T.clearGlobalRecordFlag(B));
  ASSERT_TRUE(T.lookupGlobalRecord(B, Out));
  EXPECT_EQ(Out.SecondMark, 6u);
  EXPECT_EQ(Out.Live, 0u);
  EXPECT_FALSE(T.clearGlobalRecordFlag(C));

  // Erasing the first copy moves the last one into its place.
  T.addRegRecord(30, record(C, 2));
  // The copies stood in the order A, B, C. Register 11 is the one named by A's copy, so that copy
  // goes too, and C moves from the end to the front, giving C, B.
  T.eraseRegRecord(11);
  EXPECT_FALSE(T.lookupRegRecord(11, Out));
  EXPECT_FALSE(T.lookupGlobalRecord(A, Out));
  EXPECT_EQ(copies(), 2u);
  EXPECT_EQ(T.globalRecordsBegin()->V, C);
  ASSERT_TRUE(T.lookupGlobalRecord(C, Out));
  EXPECT_EQ(Out.ComponentCount, 2u);
  T.eraseRegRecord(30);
  EXPECT_FALSE(T.lookupGlobalRecord(C, Out));
  // Removing C moved B to the front. Finding B again shows that its stored position was updated
  // with the move.
  ASSERT_TRUE(T.lookupGlobalRecord(B, Out));
  EXPECT_EQ(copies(), 1u);

  // A new function starts without register records; the value copies stay.
  T.getReferenceMap(A)[1] = {2, 3};
  T.clearFunctionState();
  EXPECT_EQ(T.regRecordsBegin(), T.regRecordsEnd());
  EXPECT_TRUE(T.getReferenceMap(A).empty());
  EXPECT_TRUE(T.lookupGlobalRecord(B, Out));
}

TEST_F(VGPUTargetMachineTables, NumbersListsAndSlots) {
  VGPUTargetMachine &T = *TM;
  EXPECT_EQ(T.lookupNamedValue("_CL_local_id"), 0u);
  T.addNamedValue("_CL_local_id", 4);
  T.addNamedValue("_CL_local_id", 12);
  // Values added under one name accumulate: 4 + 12 = 16. A name never added reads as 0.
  EXPECT_EQ(T.lookupNamedValue("_CL_local_id"), 16u);
  T.insertFunctionNumber(1, 5);
  // The first number stays until it is erased; after that the lookup gives 0, the same as for a
  // key never inserted.
  T.insertFunctionNumber(1, 6);
  EXPECT_EQ(T.getFunctionNumber(1), 5u);
  T.eraseFunctionNumber(1);
  EXPECT_EQ(T.getFunctionNumber(1), 0u);
  T.insertSelectionNumber(2, 8);
  T.insertSelectionNumber(2, 9);
  EXPECT_EQ(T.getSelectionNumber(2), 8u);
  EXPECT_EQ(T.getSelectionNumber(3), 0u);
  auto Hint = T.getWorkGroupSizeHint(*MF);
  EXPECT_EQ(Hint[0] + Hint[1] + Hint[2], 0u);
  T.setWorkGroupSizeHint(*MF, 8, 4, 2);
  EXPECT_EQ(T.getWorkGroupSizeHint(*MF)[1], 4u);
  EXPECT_EQ(T.getRecordedList(*MF)[1], 0u); // the required size is its own table
  // The selector's records: the first of a function stays, the required size
  // is the recorded list and the hint the hint's list.
  T.recordReqdWorkGroupSize(MF, 16, 8, 1);
  T.recordReqdWorkGroupSize(MF, 4, 4, 4);
  // The hint set above as 8, 4, 2 already occupies this function's entry, so the record of 2, 2, 2
  // is dropped.
  T.recordWorkGroupSizeHint(MF, 2, 2, 2);
  T.recordVecTypeHint(MF, 7);
  T.recordVecTypeHint(MF, 9);
  EXPECT_EQ(T.getRecordedList(*MF), (std::array<uint32_t, 3>{16, 8, 1}));
  EXPECT_EQ(T.getWorkGroupSizeHint(*MF), (std::array<uint32_t, 3>{8, 4, 2}));
  EXPECT_EQ(T.getVecTypeHint(*MF), 7u);

  // Lists lie one after another: an offset past a key's count reads on
  // into the next key's records while inside the vector.
  VGPUArgRecordList &L = T.getArgRecordList(0);
  // A key must be added before anything is appended to it; appending to the unknown key 7 below
  // throws.
  L.addKey(1);
  L.append(1, {{1, 0, 0, 0}, 0, "a"});
  L.append(1, {{2, 0, 0, 0}, 0, "b"});
  L.addKey(2);
  L.append(2, {{3, 0, 0, 0}, 0, "c"});
  EXPECT_EQ(L.getCount(1), 2u);
  EXPECT_EQ(L.getCount(2), 1u);
  EXPECT_EQ(L.getCount(3), 0u);
  ASSERT_TRUE(L.get(1, 2));
  // The records lie as a, b, c. Key 1 starts at 0, so offset 2 reaches c, while offset 3 is past
  // the end. Key 2 starts at 2, so its offset 1 is also position 3 and yields nothing.
  EXPECT_EQ(L.get(1, 2)->Name, "c");
  EXPECT_FALSE(L.get(1, 3));
  EXPECT_FALSE(L.get(2, 1));
  ASSERT_TRUE(L.find(1, "c"));
  EXPECT_FALSE(L.find(2, "a")); // searched from the key's start only
  EXPECT_THROW(L.append(7, {}), vgpu::FatalError);
  // The second list is separate: key 1 of list 0 does not appear in it.
  EXPECT_EQ(T.getArgRecordList(1).getCount(1), 0u);

  // Slot tables.
  EXPECT_THROW(T.getSlotTables().set(4, 0, 1), vgpu::FatalError);
  T.raiseMaxSlotUsed(5);
  T.raiseMaxSlotUsed(3);
  EXPECT_EQ(T.getMaxSlotUsed(), 5);
  T.createSlotTable(4);
  // Creating a table also resets the highest slot used from 5 to -1.
  EXPECT_EQ(T.getMaxSlotUsed(), -1);
  VGPUSlotTables &S = T.getSlotTables();
  EXPECT_TRUE(S.has(4));
  EXPECT_EQ(S.get(4, 0), -1);
  // Slots run from 0 to 15, and -1 marks an empty one. Writing slot 16 throws.
  EXPECT_EQ(S.get(4, 15), -1);
  S.set(4, 1, 77);
  EXPECT_EQ(S.get(4, 1), 77);
  // find goes the other way, from a stored value to its slot, and gives -1 when the value is
  // absent.
  EXPECT_EQ(S.find(4, 77), 1);
  EXPECT_EQ(S.find(4, 78), -1);
  EXPECT_THROW(S.set(4, 16, 1), vgpu::FatalError);
  T.createSlotTable(4); // a fresh table
  EXPECT_EQ(S.get(4, 1), -1);
  EXPECT_EQ(S.find(4, 77), -1);

  // Frame words and the encoder's frame index word.
  EXPECT_EQ(T.getFrameWord(3), 0u);
  T.setFrameWord(3, 9);
  T.setFrameIndexWord(2);
  EXPECT_EQ(T.getFrameWord(3), 9u);
  // Clears both: frame words go back to 0 and the frame index word to -1.
  T.clearFrameWords();
  EXPECT_EQ(T.getFrameWord(3), 0u);
  EXPECT_EQ(T.getFrameIndexWord(), -1);

  std::array<uint32_t, 5> Id;
  EXPECT_FALSE(T.lookupIdRecord(3, Id));
  T.setIdRecord(3, {1, 2, 0, 0, 0x10000});
  ASSERT_TRUE(T.lookupIdRecord(3, Id));
  EXPECT_EQ(Id[4], 0x10000u);
  EXPECT_EQ(T.getAllocatorFlag(), 0u);
}

TEST_F(VGPUTargetMachineTables, PromotedLiteralAndOffsetTables) {
  Type *F32 = Type::getFloatTy(Ctx);
  GlobalVariable *A = global("a", F32), *B = global("b", F32);
  VGPUTargetMachine &T = *TM;
  T.insertPromotedValue(A, 0);
  T.insertPromotedValue(A, 2); // insert when absent: kind 0 stays
  T.insertPromotedValue(B, 1);
  EXPECT_TRUE(T.isMappedValue(A));
  // Were the second insertion to win, A would have kind 2 and this would fail.
  EXPECT_TRUE(T.isPromotedWithKind0(A));
  EXPECT_FALSE(T.isPromotedWithOtherKind(A));
  EXPECT_TRUE(T.isPromotedWithOtherKind(B));
  EXPECT_EQ(T.getNumPromotedValues(), 2u);
  T.insertLiteralValue(A, {1, 0x100, 0, 0});
  T.insertLiteralValue(A, {2, 0x1, 0, 0});
  T.insertLiteralValue(B, {3, 0x2, 0, 0});
  EXPECT_TRUE(T.hasPlainLiteralValue(A));
  EXPECT_FALSE(T.hasPlainLiteralValue(B));
  // Three insertions but two entries: inserting A again adds none.
  ASSERT_EQ(T.literalValues().size(), 2u);
  EXPECT_EQ(T.literalValues().begin()->first, A); // in insertion order
  // Offset 0 is a usable value, so a missing offset is reported as -1.
  EXPECT_EQ(T.getValueOffset(A), -1);
  T.setValueOffset(A, 12);
  EXPECT_EQ(T.getValueOffset(A), 12);
}

TEST_F(VGPUTargetMachineTables, LocalMemOffsetsStayInsideTheLocalMemory) {
  // mk4kv1 has 36864 bytes of local memory; mk2av1 has 32768.
  for (auto [Triple, Size] : {std::pair<const char *, uint32_t>{"mk4kv1-unknown-unknown", 36864},
                              {"mk2av1-mobile-win32", 32768}}) {
    SCOPED_TRACE(Triple);
    // Sets the fixture up again for this triple, so the global has to be created afterwards, and
    // no offset is recorded for it at first.
    setUpFor(Triple);
    GlobalVariable *G = global("f.lm", ArrayType::get(Type::getFloatTy(Ctx), 16), 3);
    EXPECT_EQ(TM->getLocalMemOffset(G), -1);
    // The array takes 16 * 4 = 64 bytes, so this is the highest offset that fits: 36800 + 64 =
    // 36864 for the first triple.
    TM->setLocalMemOffset(G, int32_t(Size - 64));
    EXPECT_EQ(TM->getLocalMemOffset(G), int32_t(Size - 64));
    TM->setLocalMemOffset(G, 0); // overwritten
    EXPECT_EQ(TM->getLocalMemOffset(G), 0);
    // One byte further and the array would end at 36865, past the memory. The refused call must
    // leave the earlier offset 0 in place.
    EXPECT_THROW(TM->setLocalMemOffset(G, int32_t(Size - 63)), vgpu::FatalError);
    EXPECT_EQ(TM->getLocalMemOffset(G), 0);
  }
}

TEST_F(VGPUTargetMachineTables, CallGraphFactsAndModuleQueries) {
  auto *FT = FunctionType::get(Type::getVoidTy(Ctx), false);
  Function *G = Function::Create(FT, GlobalValue::ExternalLinkage, "g", *M);
  VGPUTargetMachine &T = *TM;
  // Without a record: the defaults, and nothing is kept.
  T.setLeafFlag(*G, false);
  T.setCallDepth(*G, 3);
  T.setObjectRange("g", 1, 2);
  EXPECT_TRUE(T.getLeafFlag(*G));
  EXPECT_EQ(T.getCallDepth(*G), 0u);
  EXPECT_EQ(T.getObjectRange("g"), std::make_pair(0u, 0u));
  T.addFunctionRecord(*G, nullptr);
  T.setLeafFlag(*G, false);
  T.setCallDepth(*G, 3);
  T.setObjectRange("g", 1, 2);
  EXPECT_FALSE(T.getLeafFlag(*G));
  EXPECT_EQ(T.getCallDepth(*G), 3u);
  EXPECT_EQ(T.getObjectRange("g"), std::make_pair(1u, 2u));

  EXPECT_EQ(VGPUTargetMachine::findFunctionByName(*M, "g"), G);
  // Names are compared whole and with case, so neither "G" nor a suffixed "g.1" finds the
  // function.
  EXPECT_EQ(VGPUTargetMachine::findFunctionByName(*M, "G"), nullptr);
  EXPECT_EQ(VGPUTargetMachine::findFunctionByName(*M, "g.1"), nullptr);

  // The limit is the first operand of the first metadata node, 300 in the second row. A missing or
  // empty list, an empty node or a string operand falls back to 448.
  struct Case {
    const char *IR;
    uint32_t Limit;
  } Cases[] = {
      {"", 448},
      {"!vgpu.constant_store.reg.index.limits = !{!0}\n!0 = !{i32 300, i32 7}\n", 300},
      {"!vgpu.constant_store.reg.index.limits = !{!0}\n!0 = !{!\"x\"}\n", 448},
      {"!vgpu.constant_store.reg.index.limits = !{!0}\n!0 = !{}\n", 448},
      {"!vgpu.constant_store.reg.index.limits = !{}\n", 448},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.IR);
    SMDiagnostic Err;
    std::unique_ptr<Module> Mod = parseAssemblyString(C.IR, Err, Ctx);
    ASSERT_TRUE(Mod) << Err.getMessage().str();
    EXPECT_EQ(VGPUTargetMachine::getConstRegIndexLimit(*Mod), C.Limit);
  }
}

} // namespace
