//===- VGPUFastISelMemoryTest.cpp - Memory, globals, vectors and casts ---===//
//
// The selectors of loads and stores, address folding, the entry and exit
// work of a function, register groups of globals, vector elements, GEPs and
// casts, each on a function of IR text selected by the selection pass or on
// a selector set up for it.
//
//===----------------------------------------------------------------------===//
#include "VGPUSelectorTestSupport.h"

#include "VGPUFastISelTables.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUSymbolInfo.h"

#include <gtest/gtest.h>

using namespace llvm;
using namespace vglc_test;

namespace {

// The machine instructions of the selected function with opcode Opc.
std::vector<const MachineInstr *> instrs(const MachineFunction &MF,
                                         unsigned Opc) {
  // Matches come back in block layout order and, within a block, in instruction order; the tests
  // below index the result and rely on that. The pointers refer to instructions owned by MF, so
  // they are usable only while the function lives and the instructions stay in it.
  std::vector<const MachineInstr *> Out;
  for (const MachineBasicBlock &MBB : MF)
    for (const MachineInstr &MI : MBB)
      if (MI.getOpcode() == Opc)
        Out.push_back(&MI);
  return Out;
}

// Operand Op's immediate of each instruction with opcode Opc, in order.
std::vector<int64_t> imms(const MachineFunction &MF, unsigned Opc,
                          unsigned Op) {
  // getImm needs operand Op to be an immediate on each match. Opcodes whose operand can also be
  // something else, such as IMOVri, are filtered with isImm by the tests themselves instead of
  // going through here.
  std::vector<int64_t> Out;
  for (const MachineInstr *MI : instrs(MF, Opc))
    Out.push_back(MI->getOperand(Op).getImm());
  return Out;
}

// The memory fixture: a main function with Body, selected.
struct Selected {
  // Owns the module, the machine function and the selector, so pointers returned by
  // instrs(*S.F.MF, ...) end with this object. The tests reach through it for register information
  // and the target machine.
  SelectorFixture F;
  explicit Selected(const std::string &Body,
                    const char *Triple = "mk4kv1-unknown-unknown",
                    unsigned Kind = 15, unsigned Lang = 1)
      : F(Triple) {
    // EXPECT is used because the fatal ASSERT macros return from the enclosing function and cannot
    // be used in a constructor. A parse failure is therefore recorded while the constructor
    // carries on to select().
    EXPECT_TRUE(F.parse(Body, Kind, Lang));
    F.select();
    // Machine verification runs for each test built on Selected, and a failure prints the selected
    // code. Tests that use SelectorFixture directly do not get this check.
    EXPECT_TRUE(F.machineVerified()) << F.mir();
  }
  std::string mir() const { return F.mir(); }
};

// Loads and stores.

TEST(SelectMemoryLoads, FormsOffsetsAndComponents) {
  {
    // Offset 8 folds into the 32-bit global form.
    Selected S("@g = addrspace(1) global [4 x float] zeroinitializer\n"
               "define void @main() {\n"
               "  %p = getelementptr [4 x float], ptr addrspace(1) @g, i32 0, "
               "i32 2\n"
               "  %v = load float, ptr addrspace(1) %p\n"
               "  store float %v, ptr addrspace(1) %p\n"
               "  ret void\n}\n");
    // Index 2 in an array of 4-byte floats is byte 2 * 4 = 8. A load has its result in operand 0,
    // the base in operand 1 and the offset in operand 2, while a store starts with the base and
    // has its offset in operand 1.
    auto L = instrs(*S.F.MF, VGPU::FLOADg);
    ASSERT_EQ(L.size(), 1u) << S.mir();
    EXPECT_EQ(L[0]->getOperand(2).getImm(), 8);
    EXPECT_EQ(instrs(*S.F.MF, VGPU::FSTOREg).size(), 1u);
  }
  {
    // With 64-bit addresses a 32-bit base is widened first.
    Selected S("@g = addrspace(1) global float 0.0\n"
               "define void @main() {\n"
               "  %v = load float, ptr addrspace(1) @g\n"
               "  store float %v, ptr addrspace(1) @g\n"
               "  ret void\n}\n",
               "mk4kv1_64-unknown-unknown");
    // The text is kept in a named string because the StringRef made from it does not own its
    // characters. The trailing space in the searched name keeps longer opcode names that begin the
    // same way from matching.
    std::string M = S.mir();
    ASSERT_EQ(StringRef(M).count("FLOADg64 "), 1u) << M;
    // Order matters here: the widened base must exist before the load reads it. If ZEROINIT_HIREG
    // were absent, find would return npos, the largest value, and this comparison would fail as
    // well.
    EXPECT_LT(M.find("ZEROINIT_HIREG"), M.find("FLOADg64 "));
  }
  {
    // Four floats: four loads 4 bytes apart and one combine.
    Selected S("@g = addrspace(3) global <4 x float> zeroinitializer\n"
               "define void @main() {\n"
               "  %v = load <4 x float>, ptr addrspace(3) @g\n"
               "  store <4 x float> %v, ptr addrspace(3) @g\n"
               "  ret void\n}\n");
    // The local address space has its own opcode, FLOADl. The vector is loaded by component, at
    // offsets 0, 4, 8 and 12, so the list must hold exactly four entries before the loop indexes
    // it.
    auto L = instrs(*S.F.MF, VGPU::FLOADl);
    ASSERT_EQ(L.size(), 4u);
    for (unsigned K = 0; K != 4; ++K)
      EXPECT_EQ(L[K]->getOperand(2).getImm(), int64_t(4 * K));
    ASSERT_EQ(instrs(*S.F.MF, VGPU::COMBINEVEC4).size(), 1u);
    // The combine has its four sources in operands 0 to 3. Each must be the result of the load
    // with the same number, since a swapped pair would still give the right instruction counts but
    // permute the vector.
    const MachineInstr &C = *instrs(*S.F.MF, VGPU::COMBINEVEC4)[0];
    for (unsigned K = 0; K != 4; ++K)
      EXPECT_EQ(C.getOperand(K).getReg(), L[K]->getOperand(0).getReg());
  }
}

// The largest offset that a signed 13-bit field holds is 4095, so the 5000 here cannot stay in the
// load. It has to move into the base register, and the load's own offset has to fall back to 0.
TEST(SelectMemoryLoads, LargeOffsetsGoIntoTheBase) {
  Selected S("@g = addrspace(1) global [2000 x float] zeroinitializer\n"
             "define void @main(ptr addrspace(1) %q) {\n"
             "  %p = getelementptr i8, ptr addrspace(1) @g, i32 5000\n"
             "  %v = load float, ptr addrspace(1) %p\n"
             "  store float %v, ptr addrspace(1) @g\n"
             "  ret void\n}\n");
  std::string M = S.mir();
  auto L = instrs(*S.F.MF, VGPU::FLOADg);
  ASSERT_EQ(L.size(), 1u) << M;
  EXPECT_EQ(L[0]->getOperand(2).getImm(), 0);
  const MachineRegisterInfo &MRI = S.F.MF->getRegInfo();
  // Follows the load's base register back to the instruction that computes it. Copies may stand
  // between the add and the load, so they are skipped until a real definition is reached; the loop
  // also ends on a null definition, which the assertion after it reports.
  const MachineInstr *Add = MRI.getVRegDef(L[0]->getOperand(1).getReg());
  while (Add && Add->isCopy())
    Add = MRI.getVRegDef(Add->getOperand(1).getReg());
  ASSERT_TRUE(Add);
  EXPECT_EQ(Add->getOpcode(), unsigned(VGPU::IADDrr));
  // The add takes the old base in operand 1 and the displacement in operand 2. The displacement
  // comes from an immediate move, so the full 5000 must appear there unchanged.
  const MachineInstr *Mov =
      S.F.MF->getRegInfo().getVRegDef(Add->getOperand(2).getReg());
  ASSERT_TRUE(Mov);
  EXPECT_EQ(Mov->getOpcode(), unsigned(VGPU::IMOVri));
  EXPECT_EQ(Mov->getOperand(1).getImm(), 5000);
}

TEST(SelectMemoryLoads, ComponentsPastTheOffsetFieldMoveTheBase) {
  Selected S("@g = addrspace(1) global [2000 x float] zeroinitializer\n"
             "define void @main() {\n"
             "  %p = getelementptr i8, ptr addrspace(1) @g, i32 4088\n"
             "  %v = load <4 x float>, ptr addrspace(1) %p\n"
             "  store <4 x float> %v, ptr addrspace(1) @g\n"
             "  ret void\n}\n");
  // The four components lie at 4088, 4092, 4096 and 4100. The limit is applied to each component
  // and not just to the start of the vector, so the first two keep their offsets and the last two
  // each get a base of their own with offset 0.
  std::vector<int64_t> Offsets = imms(*S.F.MF, VGPU::FLOADg, 2);
  std::vector<int64_t> Moved;
  // Operand 1 of an IMOVri is not taken to be an immediate here, so each one is tested before
  // getImm is called. This is why imms() is not used for this opcode.
  for (const MachineInstr *MI : instrs(*S.F.MF, VGPU::IMOVri))
    if (MI->getOperand(1).isImm())
      Moved.push_back(MI->getOperand(1).getImm());
  // 4088 and 4092 fit 13 bits; 4096 and 4100 are added into the base.
  EXPECT_EQ(Offsets, (std::vector<int64_t>{4088, 4092, 0, 0})) << S.mir();
  // (The GEP keeps its own code too; nothing marks it folded.)
  EXPECT_EQ(std::count(Moved.begin(), Moved.end(), 4096), 1);
  // Single values are counted instead of comparing the whole list, because other constants, such
  // as those of the GEP's own code, may be in it. Exactly one move for 4096 and one for 4100 shows
  // that each moved component has its own addition.
  EXPECT_EQ(std::count(Moved.begin(), Moved.end(), 4100), 1);
}

TEST(SelectMemoryStores, PrivateGenericWideLocalAndScope) {
  {
    // A byte store to a stack object is private; through a generic pointer
    // it takes the generic form and clears the layout mode.
    Selected S("define void @main(ptr addrspace(4) %gp) {\n"
               "  %a = alloca i8\n"
               "  store i8 7, ptr %a\n"
               "  store i8 7, ptr addrspace(4) inttoptr (i32 64 to ptr "
               "addrspace(4))\n"
               "  ret void\n}\n");
    // Both stores write the same byte value, so only the pointer decides the opcode: the alloca
    // gives the p form, and the pointer in address space 4 gives the gen form.
    EXPECT_EQ(instrs(*S.F.MF, VGPU::HISTORE8p).size(), 1u) << S.mir();
    EXPECT_EQ(instrs(*S.F.MF, VGPU::HISTORE8gen).size(), 1u);
    EXPECT_EQ(S.F.TM->getFunctionAttr(S.F.M->getFunction("main"), 18), 0u);
  }
  {
    // The wide-local flag and the thread scope choose their forms.
    SelectorFixture F;
    // SelectorFixture is used directly because this case has two parts: the atomic load is
    // selected from IR, then a store is emitted by hand into the same machine function.
    ASSERT_TRUE(F.parse("@l = addrspace(3) global float 0.0\n"
                        "@g = addrspace(1) global float 0.0\n"
                        "define void @main() {\n"
                        "  %v = load atomic float, ptr addrspace(1) @g "
                        "syncscope(\"all_svm_devices\") monotonic, align 4\n"
                        "  ret void\n}\n"));
    F.select();
    // The load is monotonic with the scope all_svm_devices, and it must come out as FLOADTHRg
    // instead of the plain FLOADg that the other global loads in these tests produce.
    EXPECT_EQ(instrs(*F.MF, VGPU::FLOADTHRg).size(), 1u) << F.mir();
    VGPUFastISel &S = F.selector();
    AddressRecord A;
    // The address of @l is computed with the same 13-bit offset width as in the other tests. No IR
    // in this module asks for the wide-local form, so the flag is handed to emitStore directly.
    ASSERT_TRUE(S.computeAddress(F.M->getNamedValue("l"), A, 13, false));
    Register V = S.materializeIntConstant(MVT::i32, 3);
    ASSERT_TRUE(
        S.emitStore(MVT::i32, V, A, false, true, false, false, nullptr));
    // Only the second of the four flags passed to emitStore was set, and the result is the lw
    // form. The value type was i32, which is why an integer store appears although @l is declared
    // as float.
    EXPECT_EQ(instrs(*F.MF, VGPU::ISTORElw).size(), 1u);
  }
}

TEST(SelectMemoryStores, SixFloatsInGroupsOfFourAndTwo) {
  // Six components are split greedily into 4 + 2. The second group starts after four 4-byte
  // floats, at byte 16, and both groups share one opcode whose size operand tells how many value
  // slots count.
  Selected S("@g = addrspace(1) global <6 x float> zeroinitializer\n"
             "define void @main() {\n"
             "  store <6 x float> <float 1.0, float 2.0, float 3.0, float 4.0, "
             "float 5.0, float 6.0>, ptr addrspace(1) @g\n"
             "  ret void\n}\n");
  auto St = instrs(*S.F.MF, VGPU::FSTOREg);
  ASSERT_EQ(St.size(), 2u) << S.mir();
  // Base, offset, four value slots, the group size, the flags.
  EXPECT_EQ(St[0]->getOperand(1).getImm(), 0);
  // Operand 1 is the offset and operands 2 to 5 are the value slots, so operand 6 is the group
  // size. For the second store these read 16 for the offset and 2 for the size, with values in
  // slots 2 and 3 only.
  EXPECT_EQ(St[1]->getOperand(1).getImm(), 16);
  EXPECT_EQ(St[0]->getOperand(6).getImm(), 4);
  EXPECT_EQ(St[1]->getOperand(6).getImm(), 2);
  // The instruction has a fixed number of value slots, so the two unused ones are filled with
  // HW_NULL0. The undef mark is needed as well: it tells the verifier and later passes that no
  // defined value is being read there.
  for (unsigned K : {4u, 5u}) {
    EXPECT_EQ(St[1]->getOperand(K).getReg(), Register(VGPU::HW_NULL0));
    EXPECT_TRUE(St[1]->getOperand(K).isUndef());
  }
  // Slot 3 holds the sixth float. Without this check, padding that began one slot too early would
  // go unnoticed.
  EXPECT_NE(St[1]->getOperand(3).getReg(), Register(VGPU::HW_NULL0));
}

TEST(SelectMemoryLoads, StructuresByMembers) {
  Selected S("%s = type { float, <2 x i32>, i32 }\n"
             "@g = addrspace(1) global %s zeroinitializer\n"
             "@h = addrspace(1) global %s zeroinitializer\n"
             "define void @main() {\n"
             "  %v = load %s, ptr addrspace(1) @g\n"
             "  store %s %v, ptr addrspace(1) @h\n"
             "  store %s zeroinitializer, ptr addrspace(1) @g\n"
             "  ret void\n}\n");
  // The vector is 8-aligned: the float at 0, the vector at 8 and 12, the
  // integer at 16; the padding word at 4 is neither loaded nor stored.
  auto FL = instrs(*S.F.MF, VGPU::FLOADg);
  // The structure is taken apart into scalars, each loaded with the opcode of its own type. The
  // single float member gives one FLOADg at 0, and the vector and the integer give three ILOADg.
  ASSERT_EQ(FL.size(), 1u) << S.mir();
  EXPECT_EQ(FL[0]->getOperand(2).getImm(), 0);
  // The list checks the padding rule too: an entry 4 would mean that the word between the float
  // and the 8-aligned vector had been loaded.
  EXPECT_EQ(imms(*S.F.MF, VGPU::ILOADg, 2), (std::vector<int64_t>{8, 12, 16}));
  EXPECT_EQ(imms(*S.F.MF, VGPU::ISTOREg, 1),
            (std::vector<int64_t>{8, 12, 16, 8, 12, 16}));
  // One float store comes from storing %v and one from storing the zero constant, so a constant
  // aggregate is split by members just like a loaded one. In the integer list above both stores
  // give the same run 8, 12, 16, so it does not matter which comes first.
  EXPECT_EQ(instrs(*S.F.MF, VGPU::FSTOREg).size(), 2u);
}

TEST(SelectMemoryLoads, PromotedLoadReadsRegistersRelativeToA0) {
  // The metadata turns this constant-space load into a register move: no load from memory is
  // expected, only a read relative to an address register. The pointer is a plain integer, 16, so
  // that no global takes part in the address.
  Selected S("define void @main(ptr addrspace(2) %p) {\n"
             "  %i = inttoptr i32 16 to ptr addrspace(2)\n"
             "  %v = load float, ptr addrspace(2) %i, !promote.to.buffer !0\n"
             "  store float %v, ptr addrspace(1) null\n"
             "  ret void\n}\n"
             "!0 = !{i32 5, i32 0, i32 0}\n");
  auto M = instrs(*S.F.MF, VGPU::FMOVra);
  // The 5 in the metadata node reappears in the low bits of the architecture register number,
  // 0x20000005. Operand 1 is the register that the access starts from and operand 2 the address
  // register added to it.
  ASSERT_EQ(M.size(), 1u) << S.mir();
  EXPECT_EQ(VGPURegisterInfo::toArchReg(M[0]->getOperand(1).getReg()),
            0x20000005u);
  EXPECT_EQ(M[0]->getOperand(2).getReg(), Register(VGPU::HW_A0));
  // The relative read needs the address register written first, and one access needs just one such
  // write.
  EXPECT_EQ(instrs(*S.F.MF, VGPU::IMOVAr).size(), 1u);
}

// Addresses.

TEST(SelectMemoryAddresses, FoldsAndLeaves) {
  // Nothing is selected as a whole here. The selector is only set up, and computeAddress is called
  // on single values so that the resulting base and offset can be read from the record.
  SelectorFixture F;
  ASSERT_TRUE(F.parse(
      "@g = addrspace(1) global [2000 x i32] zeroinitializer\n"
      "declare ptr addrspace(1) @llvm.vgpu.calc.addr(ptr addrspace(1), ptr)\n"
      "define void @main(ptr addrspace(1) %p) {\n"
      "  %far = getelementptr [2000 x i32], ptr addrspace(1) @g, i32 0, i32 "
      "1025\n"
      "  %pi = ptrtoint ptr addrspace(1) %p to i32\n"
      "  %s = add i32 %pi, 16\n"
      "  %q = inttoptr i32 %s to ptr addrspace(1)\n"
      "  %c = call ptr addrspace(1) @llvm.vgpu.calc.addr(ptr addrspace(1) "
      "%p, ptr inttoptr (i32 12 to ptr))\n"
      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  // The pointer argument is bound to a register chosen here. The later checks can then tell an
  // untouched base, which equals P, from one that was rebuilt by an addition.
  Register P = S.materializeIntConstant(MVT::i32, 0);
  S.updateValueMap(F.M->getFunction("main")->getArg(0), P);

  // 4100 bytes do not fit 13 bits: the GEP's own register is the base.
  AddressRecord A;
  // Index 1025 times 4 bytes is 4100, just past the limit of 4095. Folding is given up as a whole:
  // the base is the register that holds the GEP's full result, and no part of the offset remains
  // in the record.
  ASSERT_TRUE(S.computeAddress(F.inst("far"), A, 13, false));
  EXPECT_EQ(A.Base, S.lookupValueReg(F.inst("far")));
  EXPECT_EQ(A.Offset, 0);
  // inttoptr(ptrtoint(p) + 16) is p + 16.
  AddressRecord B;
  // The walk goes through inttoptr, the addition and ptrtoint down to the argument. B keeps its
  // base after this, which the next check needs: it offers the same record another leaf.
  ASSERT_TRUE(S.computeAddress(F.inst("q"), B, 13, false));
  EXPECT_EQ(B.Base, P);
  EXPECT_EQ(B.Offset, 16);
  // A second leaf once a base is chosen fails.
  EXPECT_FALSE(
      S.computeAddress(F.M->getFunction("main")->getArg(0), B, 13, false, 1));
  // The address call folds once at the top level, not when nested.
  AddressRecord C;
  // Both arguments of the call are folded: %p becomes the base and the constant 12 the offset. The
  // fold count on the call's record rises to 1 for this use.
  ASSERT_TRUE(S.computeAddress(F.inst("c"), C, 13, false));
  EXPECT_EQ(C.Offset, 12);
  EXPECT_EQ(S.getRecord(F.inst("c"))->getFoldCount(), 1u);
  AddressRecord D;
  // The last argument is the nesting depth, which is 0 by default. At depth 1 an address is still
  // found, but the fold count must stay at 1, so this use was not counted as a fold.
  ASSERT_TRUE(S.computeAddress(F.inst("c"), D, 13, false, 1));
  EXPECT_EQ(S.getRecord(F.inst("c"))->getFoldCount(), 1u);
  // An offset of 5000 at a leaf: added into the base with W = 13, kept with
  // W = 0.
  AddressRecord E;
  // Presetting the offset imitates an outer expression that has already contributed 5000 before
  // the walk arrives at the leaf. The range check therefore has to look at the accumulated sum and
  // not just at what the leaf adds.
  E.Offset = 5000;
  ASSERT_TRUE(
      S.computeAddress(F.M->getFunction("main")->getArg(0), E, 13, false));
  EXPECT_EQ(E.Offset, 0);
  EXPECT_NE(E.Base, P);
  AddressRecord G;
  // A width of 0 means no limit on the offset, so the same 5000 stays in the record and the base
  // remains P, with no addition emitted.
  G.Offset = 5000;
  ASSERT_TRUE(
      S.computeAddress(F.M->getFunction("main")->getArg(0), G, 0, false));
  EXPECT_EQ(G.Offset, 5000);
  EXPECT_EQ(G.Base, P);
}

// Entry and exit work.

TEST(SelectGlobalsEntry, SystemValuesByGeneration) {
  // One row for each generation: the register class, the hardware register and the vector length
  // expected for the system value that the set-up creates.
  struct Case {
    const char *Triple;
    const TargetRegisterClass *RC;
    // Read only for the FullCC row. The other row leaves it at 0, and its expected number is
    // computed from the first register of the UGPRC class.
    uint32_t HW;
    unsigned Count;
  } Cases[] = {
      {"mk2av1-unknown-unknown", &VGPU::FullCCRegClass, 0x20000000 + 15, 4},
      {"mk3av1-unknown-unknown", &VGPU::UGPRCRegClass, 0, 3},
  };
  for (const Case &K : Cases) {
    SelectorFixture F(K.Triple);
    ASSERT_TRUE(F.parse("@_CL_local_id = global <3 x i32> zeroinitializer\n"
                        "define void @main() {\n  ret void\n}\n",
                        7, 7));
    // The call is made for its effect: setting up the selector is what adds the system values. No
    // select() follows, so the globals checked below do not depend on the body of main.
    VGPUFastISel &S = F.selector();
    (void)S;
    // The IR text does not declare this global, so finding it shows that the set-up created it.
    // Its length differs by generation, four components in one case and three in the other.
    auto *G = F.M->getNamedGlobal("_CL_local_size");
    ASSERT_TRUE(G) << K.Triple;
    EXPECT_EQ(cast<FixedVectorType>(G->getValueType())->getNumElements(),
              K.Count);
    VGPUValueRecord R;
    // The binding of a global to registers is stored in the target machine. FirstReg is a plain
    // number there and has to be wrapped in Register before the register class can be looked up.
    ASSERT_TRUE(F.TM->lookupGlobalRecord(G, R));
    EXPECT_EQ(F.MF->getRegInfo().getRegClass(Register(R.FirstReg)), K.RC);
    if (K.RC == &VGPU::FullCCRegClass)
      EXPECT_EQ(uint32_t(R.HWReg), K.HW);
    else
      EXPECT_EQ(uint32_t(R.HWReg), VGPURegisterInfo::toArchReg(
                                       VGPU::UGPRCRegClass.getRegister(0)));
    // The location index follows the hardware register: 0x2000000F is index 15 in the first case,
    // and the first UGPRC register is index 0 in the second.
    EXPECT_EQ(R.LocIndex, K.RC == &VGPU::FullCCRegClass ? 15u : 0u);
    EXPECT_EQ(R.LocFlags, 0x100000u);
    // The module's own local id stays the only one.
    unsigned LocalIds = 0;
    // The prefix match is deliberate. LLVM renames a colliding global by appending a suffix, so a
    // second copy would still begin with this name and be counted.
    for (const GlobalVariable &V : F.M->globals())
      LocalIds += V.getName().starts_with("_CL_local_id");
    EXPECT_EQ(LocalIds, 1u);
  }
  // A fragment shader gets none.
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n", 1, 1));
  F.selector();
  EXPECT_FALSE(F.M->getNamedGlobal("_CL_local_size"));
  // Pins the number of rows in the system value table. A change that adds or removes a row has to
  // update this number as well.
  EXPECT_EQ(VGPU::NumSystemValueRows, 39u);
}

TEST(SelectGlobalsEntry, ScratchBaseNeedsTheRecord) {
  // The same module is tried with and without a register record for the scratch global. The base
  // register is handed out in both cases, but only the record lets the entry code that computes it
  // be emitted.
  for (bool WithRecord : {false, true}) {
    SelectorFixture F("mk4kv1-unknown-unknown");
    ASSERT_TRUE(F.parse("@_CL_scratch_LM_reg = global <2 x i32> "
                        "zeroinitializer\n"
                        "define void @main() {\n  ret void\n}\n"));
    F.TM->getSelectorSettings().ScratchMemory = true;
    VGPUFastISel &S = F.selector();
    if (WithRecord) {
      // Binds the global to two consecutive registers, the way the record of a placed global would
      // look. Without this entry the name alone in the module is not enough.
      VGPUValueRecord R;
      R.V = F.M->getNamedGlobal("_CL_scratch_LM_reg");
      F.TM->addRegRecord(S.createVirtualRegs(&VGPU::FullRCRegClass, 2, 3).id(),
                         R);
    }
    // The register is requested before anything defines it. finishFunction emits its definition
    // afterwards, at the top of the entry block, so the check of the code has to come after that
    // call.
    Register Base = S.getScratchBaseReg();
    ASSERT_TRUE(Base);
    S.finishFunction();
    std::string M = F.mir();
    if (!WithRecord) {
      EXPECT_EQ(StringRef(M).count("GETSPID"), 0u) << M;
      continue;
    }
    const MachineBasicBlock &E = F.MF->front();
    std::vector<unsigned> Ops;
    for (const MachineInstr &MI : E)
      Ops.push_back(MI.getOpcode());
    // At least four instructions are required before the fixed indices are used. The sequence is
    // an id read, a constant load, a 24-bit multiply and an add; with the constant 36864, an id of
    // 2 would contribute 73728.
    ASSERT_GE(Ops.size(), 4u) << M;
    EXPECT_EQ(Ops[0], unsigned(VGPU::GETSPID));
    EXPECT_EQ(Ops[1], unsigned(VGPU::IMOVri));
    EXPECT_EQ(Ops[2], unsigned(VGPU::IMUL24rr));
    EXPECT_EQ(Ops[3], unsigned(VGPU::IADDrr));
    // The iterator is moved to the second instruction, the move of 36864. Two steps further is the
    // fourth, the IADDrr, whose result must be the very register that getScratchBaseReg returned.
    auto It = E.begin();
    ++It;
    EXPECT_EQ(It->getOperand(1).getImm(), 36864);
    // 32-bit global pointers: no carry.
    EXPECT_EQ(StringRef(M).count("UCMP32rr"), 0u);
    EXPECT_EQ(std::next(It, 2)->getOperand(0).getReg(), Base);
  }
}

TEST(SelectGlobalsEntry, BudgetAndPendingWrites) {
  {
    SelectorFixture F;
    ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n", 0, 1));
    F.select();
    // The limit checked next is half of the register file's components, capped at 48. A file of 64
    // components would give 32, and one of 128 would give 48 and not 64.
    EXPECT_EQ(F.TM->getRegisterBudget(), 2u);
    EXPECT_EQ(
        F.TM->getSelectorSettings().RegisterLimit,
        std::min(F.TM->getSubtargetImpl()->getRegFileComponents() / 2, 48u));
  }
  {
    // Written global registers without a return to store them at.
    SelectorFixture F;
    // The body ends in unreachable, so the function has no return. Written global registers are
    // stored back at returns, and here there is none to carry the stores.
    ASSERT_TRUE(F.parse("@v = global float 0.0\n"
                        "define void @main() {\n  unreachable\n}\n"));
    VGPUFastISel &S = F.selector();
    GlobalRegRecord R;
    // The record only needs some valid register, so a materialised constant supplies one. It is
    // passed by pointer and has to stay alive until finishFunction has run.
    R.First = S.materializeIntConstant(MVT::i32, 0);
    R.Count = 1;
    R.V = F.M->getNamedGlobal("v");
    S.addWrittenGlobal(&R);
    // Pending writes must not be dropped silently: finishing the function raises a fatal error
    // when it cannot place them.
    EXPECT_THROW(S.finishFunction(), vgpu::FatalError);
  }
}

// Register groups of globals.

// A module whose symbol list holds @s with the given kind, count, layout and
// operand 7.
std::string symbolModule(unsigned Kind, unsigned Count, uint64_t Layout,
                         unsigned Field7, const std::string &Body) {
  // Builds the symbol node by position: the global, its kind, count and layout come first, and
  // Field7 is the operand at index 7, counting from 0. The body is appended after the metadata,
  // which IR text permits in any order.
  return "@s = global <4 x float> zeroinitializer\n"
         "!vgpu.symbols.const = !{!0}\n"
         "!0 = !{ptr @s, i32 " +
         std::to_string(Kind) + ", i32 " + std::to_string(Count) + ", i64 " +
         std::to_string(Layout) + ", i32 0, i32 0, i32 undef, i32 " +
         std::to_string(Field7) + ", i32 0, i32 0}\n" + Body;
}

TEST(SelectGlobalsRegisters, FixedLocationAndWrittenHints) {
  {
    // Count 3 at fixed location 5 in constant registers.
    SelectorFixture F;
    // The layout joins the location 5 in the low bits with bit 52, which goes with a fixed
    // location. The second case passes a layout of 0 and has no location.
    ASSERT_TRUE(
        F.parse(symbolModule(7, 3, 5 | uint64_t(1) << 52, 0,
                             "define void @main() {\n  ret void\n}\n")));
    VGPUFastISel &S = F.selector();
    Register R = S.getRegForGlobal(F.M->getNamedGlobal("s"));
    ASSERT_TRUE(R);
    // The group uses consecutive virtual registers, so component K is R.id() + K. The hints run in
    // step with them: 0x20000005, 0x20000006 and 0x20000007 for the three components.
    for (unsigned K = 0; K != 3; ++K) {
      VGPURegHint H = F.hint(Register(R.id() + K));
      EXPECT_EQ(H.Kind, 2u);
      EXPECT_EQ(H.Word, 0x20000005u + K);
    }
    // The highest register in use must cover the last component and not just the first: 0x20000005
    // + 3 - 1 = 0x20000007. The comparison is not exact because something else may raise the mark
    // further.
    EXPECT_GE(F.TM->getMaxRegUsed(), 0x20000007u);
  }
  {
    // A written global of count 2, unbound, no location: (4, 0x001), (4,
    // 0x100); kind 14 waits for its first use.
    SelectorFixture F;
    ASSERT_TRUE(F.parse(symbolModule(
        14, 2, 0, 0,
        "declare void @llvm.vgpu.global.fset.reg.f32(ptr, i32, float)\n"
        "define void @main() {\n"
        "  call void @llvm.vgpu.global.fset.reg.f32(ptr @s, i32 0, float "
        "1.0)\n"
        "  ret void\n}\n")));
    VGPUFastISel &S = F.selector();
    // This is the selector's own record, reached by pointer. That is why it can be inspected
    // before a group exists, and why a change made to it below takes effect on the next request.
    SymbolRecord *Rec = S.findSymbolRecord(F.M->getNamedGlobal("s"));
    ASSERT_TRUE(Rec);
    EXPECT_FALSE(Rec->Regs);
    // Kind 14 is unplaced; ask for a written kind-2 group instead.
    Rec->Info.kind = 2;
    Register R = S.getRegForGlobal(F.M->getNamedGlobal("s"));
    ASSERT_TRUE(R && Rec->Regs);
    // The fset call in the body is not selected in this test, yet the group has to carry the
    // Written flag when it is created, since the flag goes together with the kind 4 hints checked
    // next.
    EXPECT_TRUE(Rec->Regs->Flags & GlobalRegRecord::Written);
    EXPECT_EQ(F.hint(R).Kind, 4u);
    EXPECT_EQ(F.hint(R).Word, 0x001u);
    EXPECT_EQ(F.hint(Register(R.id() + 1)).Kind, 4u);
    EXPECT_EQ(F.hint(Register(R.id() + 1)).Word, 0x100u);
    // Asked again: the same group.
    EXPECT_EQ(S.getRegForGlobal(F.M->getNamedGlobal("s")), R);
  }
}

// A store into a constant-space global placed in the constant file (a
// preamble result) writes the global's registers: the c form names the
// first as its address (three immediates follow) and the count, and the
// base is not copied into general registers (a two-operand address there
// stops the nop inserter and the object writer). The registers are no SSA
// values of the store, so the preamble's blocks need not dominate their
// readers, and the machine verifier takes the store.
TEST(SelectMemoryStores, ConstantFileStoreNamesTheGlobalsRegisters) {
  SelectorFixture F;
  // Here the global itself is in address space 2, kind 29, with four components at location 8. The
  // layout again joins the location with bit 52, as in the fixed location test above.
  ASSERT_TRUE(F.parse(
      "@s = addrspace(2) global <4 x float> zeroinitializer\n"
      "!vgpu.symbols.const = !{!0}\n"
      "!0 = !{ptr addrspace(2) @s, i32 29, i32 4, i64 " +
      std::to_string(8 | uint64_t(1) << 52) +
      ", i32 0, i32 0, i32 undef, i32 0, i32 0, i32 0}\n"
      "define void @main() {\n"
      "  store <4 x float> <float 1.0, float 2.0, float 3.0, float 4.0>, "
      "ptr addrspace(2) @s\n"
      "  ret void\n}\n"));
  F.select();
  auto St = instrs(*F.MF, VGPU::FSTOREc);
  ASSERT_EQ(St.size(), 1u) << F.mir();
  const MachineRegisterInfo &MRI = F.MF->getRegInfo();
  // The base must be a virtual register that the store only uses. A definition would make the
  // store the producer of the register, which is just what this form avoids.
  const MachineOperand &Base = St[0]->getOperand(0);
  ASSERT_TRUE(Base.isReg() && !Base.isDef() && Base.getReg().isVirtual())
      << F.mir();
  EXPECT_TRUE(VGPURegisterInfo::isConstRegClass(MRI.getRegClass(Base.getReg())))
      << F.mir();
  for (unsigned K = 1; K != 4; ++K)
    EXPECT_TRUE(St[0]->getOperand(K).isImm()) << F.mir();
  // Operand 0 is the address, 1 to 3 are immediates and 4 to 7 the four values, so the component
  // count is operand 8.
  EXPECT_EQ(St[0]->getOperand(8).getImm(), 4) << F.mir();
  // No operand may be a definition, neither the address nor a value slot, although the instruction
  // changes the contents of the global's registers.
  for (const MachineOperand &MO : St[0]->operands())
    EXPECT_FALSE(MO.isReg() && MO.isDef()) << F.mir();
  // Nothing reads the global's registers into general ones for an address.
  for (const MachineBasicBlock &MBB : *F.MF)
    for (const MachineInstr &MI : MBB)
      for (const MachineOperand &MO : MI.operands())
        EXPECT_FALSE(&MI != St[0] && MO.isReg() && !MO.isDef() &&
                     MO.getReg().isVirtual() &&
                     VGPURegisterInfo::isConstRegClass(
                         MRI.getRegClass(MO.getReg())))
            << F.mir();
  // With AbortOnError off, the verifier returns its verdict instead of ending the process, so a
  // failure is reported as a test failure together with the machine code.
  EXPECT_TRUE(F.MF->verify(nullptr, nullptr, /*AbortOnError=*/false))
      << F.mir();
}

TEST(SelectGlobalsRegisters, SpecialGlobalWithoutGroupIsRefusedByName) {
  SelectorFixture F;
  // The mapping node gives @x the index 100000, for which there is no entry. The refusal has to
  // name the global, so that a user can find it in the module.
  ASSERT_TRUE(F.parse("@x = global <2 x float> zeroinitializer\n"
                      "!vgpu.gv.mapping = !{!0}\n"
                      "!0 = !{ptr @x, i32 100000}\n"
                      "define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  Register Out;
  // The exception is caught by hand because its message is checked, which EXPECT_THROW does not
  // do. ADD_FAILURE covers the case where the call returns normally.
  try {
    S.createSpecialGlobalReg(F.M->getNamedGlobal("x"), 2, Out, 1);
    ADD_FAILURE() << "no refusal";
  } catch (const vgpu::FatalError &E) {
    EXPECT_EQ(E.message(), "cannot select: special global x");
  }
  // With a mapping index that exists: a kind-8 group, queued as read.
  SelectorFixture G;
  ASSERT_TRUE(G.parse("@x = global <2 x float> zeroinitializer\n"
                      "!vgpu.gv.mapping = !{!0}\n"
                      "!0 = !{ptr @x, i32 4}\n"
                      "define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &T = G.selector();
  T.createSpecialGlobalReg(G.M->getNamedGlobal("x"), 2, Out, 1);
  ASSERT_TRUE(Out);
  EXPECT_EQ(G.hint(Out).Kind, 2u);
  // Creating the group also queues it, once, and the queued record must start at the same register
  // that was handed to the caller through Out.
  ASSERT_EQ(T.getReadQueue().size(), 1u);
  EXPECT_EQ(T.getReadQueue()[0]->First, Out);
}

TEST(SelectGlobalsRegisters, TemporaryAreaOnce) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(
      "declare ptr @llvm.vgpu.alloc.temp.regs(i32, i32, i32)\n"
      "define void @main() {\n"
      "  %t = call ptr @llvm.vgpu.alloc.temp.regs(i32 0, i32 4, i32 0)\n"
      "  store <4 x float> zeroinitializer, ptr %t\n"
      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  // The allocation is asked for twice for the same call instruction. The answer has to be the same
  // register, or accesses through one pointer would end up in different areas.
  Register R = S.allocTempRegs(F.inst("t"));
  ASSERT_TRUE(R);
  EXPECT_EQ(S.allocTempRegs(F.inst("t")), R);
  EXPECT_EQ(F.MF->getRegInfo().getRegClass(R), &VGPU::UGPRCRegClass);
}

// A temporary-register read and write stand for a float register move: the
// opcode they carry is that move's, which the rewriter builds in their place.
TEST(SelectGlobalsRegisters, TemporaryMovesCarryTheFloatMove) {
  Selected S("declare ptr @llvm.vgpu.alloc.temp.regs.p0(i32, i32, i64)\n"
             "declare float @llvm.vgpu.fread.temp.regs.f32(ptr, i32, i32)\n"
             "declare void @llvm.vgpu.fwrite.temp.regs.p0.f32(ptr, float, "
             "i32, i32)\n"
             "@g = addrspace(1) global float 0.0\n"
             "define void @main() {\n"
             "  %a = load float, ptr addrspace(1) @g\n"
             "  %t = call ptr @llvm.vgpu.alloc.temp.regs.p0(i32 0, i32 1, "
             "i64 0)\n"
             "  call void @llvm.vgpu.fwrite.temp.regs.p0.f32(ptr %t, float %a, "
             "i32 0, i32 1)\n"
             "  %r = call float @llvm.vgpu.fread.temp.regs.f32(ptr %t, i32 0, "
             "i32 0)\n"
             "  store float %r, ptr addrspace(1) @g\n"
             "  ret void\n}\n");
  // Both pseudo instructions carry the opcode as an ordinary immediate in operand 2. The one write
  // and the one read must agree on it, and the float type of the access decides which move it is.
  auto W = instrs(*S.F.MF, VGPU::WRITE_REG);
  auto R = instrs(*S.F.MF, VGPU::READ_REG);
  ASSERT_EQ(W.size(), 1u) << S.mir();
  ASSERT_EQ(R.size(), 1u) << S.mir();
  EXPECT_EQ(W[0]->getOperand(2).getImm(), int64_t(VGPU::FMOVrr));
  EXPECT_EQ(R[0]->getOperand(2).getImm(), int64_t(VGPU::FMOVrr));
}

// Vector elements and GEPs.

TEST(SelectVectorElements, AliasedAndComputed) {
  {
    Selected S("@g = addrspace(1) global <4 x float> zeroinitializer\n"
               "define void @main() {\n"
               "  %v = load <4 x float>, ptr addrspace(1) @g\n"
               "  %e = extractelement <4 x float> %v, i32 2\n"
               "  store float %e, ptr addrspace(1) @g\n"
               "  ret void\n}\n");
    // The stored register is the loaded vector's third register.
    auto L = instrs(*S.F.MF, VGPU::FLOADg);
    // Lane 2 needs no instruction of its own: a constant index just names one register of the
    // vector's group. The store's value, operand 2, is therefore directly the result of the third
    // load.
    auto St = instrs(*S.F.MF, VGPU::FSTOREg);
    ASSERT_EQ(L.size(), 4u);
    ASSERT_EQ(St.size(), 1u);
    EXPECT_EQ(St[0]->getOperand(2).getReg(), L[2]->getOperand(0).getReg());
    // The search is by substring, so it also rules out opcodes that merely contain the word, such
    // as the MULTICOPY forms.
    EXPECT_EQ(StringRef(S.mir()).count("COPY"), 0u) << S.mir();
  }
  {
    Selected S("@g = addrspace(1) global <4 x i32> zeroinitializer\n"
               "@i = addrspace(1) global i32 0\n"
               "define void @main() {\n"
               "  %v = load <4 x i32>, ptr addrspace(1) @g\n"
               "  %i = load i32, ptr addrspace(1) @i\n"
               "  %e = extractelement <4 x i32> %v, i32 %i\n"
               "  store i32 %e, ptr addrspace(1) @g\n"
               "  ret void\n}\n");
    // With an index known only at run time, the lane cannot be named by a register. The read goes
    // through the address register instead, using the ra form of the move.
    auto M = instrs(*S.F.MF, VGPU::IMOVra);
    ASSERT_EQ(M.size(), 1u) << S.mir();
    // Four registers in bits 31-37 of the flags.
    uint64_t Flags = uint64_t(M[0]->getOperand(4).getImm());
    // The mask 0x7f keeps the seven bits 31 to 37 after the shift. For four registers the field
    // adds 4 << 31 = 0x200000000 to the flags, so the flags have to be handled as a 64-bit value.
    EXPECT_EQ((Flags >> 31) & 0x7f, 4u);
    EXPECT_EQ(instrs(*S.F.MF, VGPU::EXTENDREGUSE4).size(), 1u);
    EXPECT_EQ(instrs(*S.F.MF, VGPU::IMOVAr).size(), 1u);
  }
  {
    // A constant insert: three register moves and an immediate move.
    Selected S("@g = addrspace(1) global <4 x float> zeroinitializer\n"
               "define void @main() {\n"
               "  %v = load <4 x float>, ptr addrspace(1) @g\n"
               "  %w = insertelement <4 x float> %v, float 1.0, i32 3\n"
               "  store <4 x float> %w, ptr addrspace(1) @g\n"
               "  ret void\n}\n");
    // Lanes 0 to 2 are copied from the loaded vector and lane 3 takes the constant 1.0. The old
    // lane 3 is not copied first, since its value would be overwritten at once.
    EXPECT_EQ(instrs(*S.F.MF, VGPU::FMOVrr).size(), 3u) << S.mir();
    EXPECT_EQ(instrs(*S.F.MF, VGPU::FMOVri).size(), 1u);
  }
}

TEST(SelectVectorElements, ShufflesInsertsAndAggregates) {
  {
    // An undefined lane is a float zero; lanes of the second operand count
    // from its first register.
    Selected S("@g = addrspace(1) global <2 x float> zeroinitializer\n"
               "@h = addrspace(1) global <4 x float> zeroinitializer\n"
               "define void @main() {\n"
               "  %a = load <2 x float>, ptr addrspace(1) @g\n"
               "  %b = load <2 x float>, ptr addrspace(1) @g\n"
               "  %s = shufflevector <2 x float> %a, <2 x float> %b, <4 x i32> "
               "<i32 3, i32 poison, i32 0, i32 2>\n"
               "  store <4 x float> %s, ptr addrspace(1) @h\n"
               "  ret void\n}\n");
    // In block order a's loads stand above b's although b was emitted first, so L[0] and L[1] are
    // a, and L[2] and L[3] are b. Mask 3 is b's lane 1, L[3]; mask 0 is a's lane 0, L[0]; mask 2
    // is b's lane 0, L[2].
    auto L = instrs(*S.F.MF, VGPU::FLOADg);
    auto M = instrs(*S.F.MF, VGPU::FMOVrr);
    ASSERT_EQ(L.size(), 4u);
    ASSERT_EQ(M.size(), 3u) << S.mir();
    // The poison lane accounts for this one immediate move. It gives no FMOVrr, which is why only
    // three of those serve four lanes and M[1] already belongs to lane 2.
    ASSERT_EQ(instrs(*S.F.MF, VGPU::FMOVri).size(), 1u);
    // Loads are emitted b first (bottom-up), then a.
    EXPECT_EQ(M[0]->getOperand(1).getReg(), L[3]->getOperand(0).getReg());
    EXPECT_EQ(M[1]->getOperand(1).getReg(), L[0]->getOperand(0).getReg());
    EXPECT_EQ(M[2]->getOperand(1).getReg(), L[2]->getOperand(0).getReg());
  }
  {
    // A computed insert writes relative to HW_A0 after the copies.
    Selected S("@g = addrspace(1) global <4 x i32> zeroinitializer\n"
               "@i = addrspace(1) global i32 0\n"
               "define void @main() {\n"
               "  %v = load <4 x i32>, ptr addrspace(1) @g\n"
               "  %i = load i32, ptr addrspace(1) @i\n"
               "  %w = insertelement <4 x i32> %v, i32 9, i32 %i\n"
               "  store <4 x i32> %w, ptr addrspace(1) @g\n"
               "  ret void\n}\n");
    auto W = instrs(*S.F.MF, VGPU::IMOVar);
    ASSERT_EQ(W.size(), 1u) << S.mir();
    EXPECT_EQ((uint64_t(W[0]->getOperand(4).getImm()) >> 31) & 0x7f, 4u);
    // All four lanes are copied, unlike in the constant insert, because the lane to be replaced is
    // not known here. The indexed write then changes one register of the copy and leaves %v
    // intact.
    EXPECT_EQ(instrs(*S.F.MF, VGPU::IMOVrr).size(), 4u);
    EXPECT_EQ(instrs(*S.F.MF, VGPU::EXTENDREGUSE4).size(), 1u);
  }
  {
    // Field 1 of { float, <2 x float> } starts at the second register.
    Selected S("%s = type { float, <2 x float> }\n"
               "@g = addrspace(1) global %s zeroinitializer\n"
               "@h = addrspace(1) global <2 x float> zeroinitializer\n"
               "define void @main() {\n"
               "  %v = load %s, ptr addrspace(1) @g\n"
               "  %f = extractvalue %s %v, 1\n"
               "  store <2 x float> %f, ptr addrspace(1) @h\n"
               "  ret void\n}\n");
    auto L = instrs(*S.F.MF, VGPU::FLOADg);
    ASSERT_EQ(L.size(), 3u) << S.mir();
    // The vector is 8-aligned, so its first lane is loaded from byte 8. Register positions do not
    // count the padding: the float is register 0 and the vector takes registers 1 and 2, which is
    // where field 1 starts.
    EXPECT_EQ(L[1]->getOperand(2).getImm(), 8);
    auto M = instrs(*S.F.MF, VGPU::FMOVrr);
    ASSERT_EQ(M.size(), 2u);
    EXPECT_EQ(M[0]->getOperand(1).getReg(), L[1]->getOperand(0).getReg());
    EXPECT_EQ(M[1]->getOperand(1).getReg(), L[2]->getOperand(0).getReg());
  }
}

TEST(SelectVectorGEPs, StridesAndFields) {
  // The option has to be set before Selected is built, because the constructor runs the selection.
  // The scope object is declared first and so also outlives S.
  OptionScope KeepGoing("vgpu-isel-keep-going", true);
  Selected S("%s = type { [512 x float], float }\n"
             "@a = addrspace(1) global [8 x <4 x float>] zeroinitializer\n"
             "@b = addrspace(1) global [8 x [3 x float]] zeroinitializer\n"
             "@c = addrspace(1) global %s zeroinitializer\n"
             "@i = addrspace(1) global i32 0\n"
             "define void @main() {\n"
             "  %i = load i32, ptr addrspace(1) @i\n"
             "  %p = getelementptr [8 x <4 x float>], ptr addrspace(1) @a, "
             "i32 0, i32 %i\n"
             "  %q = getelementptr [8 x [3 x float]], ptr addrspace(1) @b, "
             "i32 0, i32 %i\n"
             "  %r = getelementptr %s, ptr addrspace(1) @c, i32 0, i32 1\n"
             "  store float 1.0, ptr addrspace(1) %p\n"
             "  store float 1.0, ptr addrspace(1) %q\n"
             "  store float 1.0, ptr addrspace(1) %r\n"
             "  ret void\n}\n");
  // 16-byte elements: a shift by 4 with bit 29.
  auto Sh = instrs(*S.F.MF, VGPU::ISHLri);
  // Only the 16-byte stride is a power of two and becomes a shift, 1 << 4. The 12-byte stride must
  // not appear here, so a single ISHLri is expected for the two indexed GEPs.
  ASSERT_EQ(Sh.size(), 1u) << S.mir();
  EXPECT_EQ(Sh[0]->getOperand(2).getImm(), 4);
  EXPECT_TRUE(uint64_t(Sh[0]->getOperand(3).getImm()) & (1u << 29));
  // The struct field at 2048: materialised and added.
  bool Found = false;
  // The field follows 512 floats, 512 * 4 = 2048 bytes. Operands that are not immediates are
  // skipped by the short-circuit before getImm is called on them.
  for (const MachineInstr *MI : instrs(*S.F.MF, VGPU::IMOVri))
    Found |= MI->getOperand(1).isImm() && MI->getOperand(1).getImm() == 2048;
  EXPECT_TRUE(Found) << S.mir();
  // 12-byte elements go through the 32-bit product.
  EXPECT_EQ(S.F.TM->getSelectionRefusals().count("mul"), 0u);
  // Twelve is no power of two, so the index is multiplied by the element size. The refusal count
  // above shows that this product was selected and not turned down.
  EXPECT_GE(instrs(*S.F.MF, VGPU::UMULLrr).size(), 1u);
}

// Casts.

TEST(SelectCastsBits, CopiesSplitsAndPacks) {
  {
    Selected S("@g = addrspace(1) global i32 0\n"
               "@h = addrspace(1) global i64 0\n"
               "define void @main() {\n"
               "  %x = load i32, ptr addrspace(1) @g\n"
               "  %f = bitcast i32 %x to float\n"
               "  store float %f, ptr addrspace(1) @g\n"
               "  %w = load i64, ptr addrspace(1) @h\n"
               "  %v = bitcast i64 %w to <2 x i32>\n"
               "  store <2 x i32> %v, ptr addrspace(1) @h\n"
               "  ret void\n}\n");
    // One copy for the float; the pair is the same registers.
    EXPECT_EQ(StringRef(S.mir()).count("COPY"), 1u) << S.mir();
  }
  {
    Selected S("@g = addrspace(1) global <2 x i16> zeroinitializer\n"
               "@h = addrspace(1) global i32 0\n"
               "define void @main() {\n"
               "  %x = load <2 x i16>, ptr addrspace(1) @g\n"
               "  %y = bitcast <2 x i16> %x to i32\n"
               "  store i32 %y, ptr addrspace(1) @h\n"
               "  %z = load i32, ptr addrspace(1) @h\n"
               "  %v = bitcast i32 %z to <2 x i16>\n"
               "  store <2 x i16> %v, ptr addrspace(1) @g\n"
               "  ret void\n}\n");
    // The packing cast converts its two halves with 0x203 and the splitting cast converts its two
    // with 0x302, in the order of the two casts in the block.
    EXPECT_EQ(imms(*S.F.MF, VGPU::CVTr, 2),
              (std::vector<int64_t>{0x203, 0x203, 0x302, 0x302}))
        << S.mir();
    // Packing shifts the low half by 0 and the high half by 16, then joins them with one OR: lanes
    // 0x1234 and 0xABCD give 0xABCD1234. The shift by 0 is emitted as well, so the list has two
    // entries.
    EXPECT_EQ(imms(*S.F.MF, VGPU::ISHLri, 2), (std::vector<int64_t>{0, 16}));
    // Splitting needs one shift only. The low half is converted straight from the 32-bit value,
    // and the high half is first moved down by 16.
    EXPECT_EQ(imms(*S.F.MF, VGPU::ISHRri, 2), (std::vector<int64_t>{16}));
    EXPECT_EQ(instrs(*S.F.MF, VGPU::ORrr).size(), 1u);
  }
  {
    // A 64-bit value as four halves: each 32-bit half split in two.
    Selected S("@h = addrspace(1) global i64 0\n"
               "define void @main() {\n"
               "  %w = load i64, ptr addrspace(1) @h\n"
               "  %v = bitcast i64 %w to <4 x i16>\n"
               "  store <4 x i16> %v, ptr addrspace(1) @h\n"
               "  ret void\n}\n");
    EXPECT_EQ(imms(*S.F.MF, VGPU::CVTr, 2), std::vector<int64_t>(4, 0x302))
        << S.mir();
    // Each 32-bit half needs one right shift for its upper part, which makes two shifts for four
    // conversions. All four lanes then leave in a single store.
    EXPECT_EQ(instrs(*S.F.MF, VGPU::ISHRri).size(), 2u);
    EXPECT_EQ(instrs(*S.F.MF, VGPU::HISTOREg).size(), 1u);
  }
  {
    // A 64-bit value as two floats: the halves copied, nothing converted.
    Selected S("@h = addrspace(1) global i64 0\n"
               "define void @main() {\n"
               "  %w = load i64, ptr addrspace(1) @h\n"
               "  %v = bitcast i64 %w to <2 x float>\n"
               "  store <2 x float> %v, ptr addrspace(1) @h\n"
               "  ret void\n}\n");
    EXPECT_EQ(instrs(*S.F.MF, VGPU::FMOVrr).size(), 2u) << S.mir();
    EXPECT_EQ(instrs(*S.F.MF, VGPU::CVTr).size(), 0u);
  }
}

// Window functions with their registers in the target machine's table.
std::string windowModule(const std::string &Body) {
  // The windows are recognised by the names of these functions, so the declarations have to be in
  // any module that recordWindows is used on.
  return "declare void @_CL_local_mem_base()\n"
         "declare void @_CL_local_mem_end()\n"
         "declare void @_CL_private_mem_base()\n"
         "declare void @_CL_private_mem_end()\n" +
         Body;
}

void recordWindows(SelectorFixture &F) {
  // Gives each window function a record with two consecutive registers. It creates them through
  // F.ISel, and its caller therefore calls F.selector() first; the records themselves go into the
  // target machine's table.
  for (const char *N : {"_CL_local_mem_base", "_CL_local_mem_end",
                        "_CL_private_mem_base", "_CL_private_mem_end"}) {
    VGPUValueRecord R;
    R.V = F.M->getFunction(N);
    F.TM->addRegRecord(
        F.ISel->createVirtualRegs(&VGPU::FullRCRegClass, 2, 3).id(), R);
  }
}

TEST(SelectCastsAddrSpace, NullsAndUnsignedWindows) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse(windowModule(
      "define void @main(ptr addrspace(3) %l, ptr addrspace(4) %g) {\n"
      "  %a = addrspacecast ptr addrspace(3) %l to ptr addrspace(4)\n"
      "  %b = addrspacecast ptr addrspace(4) %g to ptr addrspace(3)\n"
      "  ret void\n}\n")));
  VGPUFastISel &S = F.selector();
  recordWindows(F);
  // The two arguments are found by name and each is bound to a register of its own. This stands in
  // for argument lowering, since the casts are selected one by one without the rest of the
  // function.
  for (const char *A : {"l", "g"})
    for (Argument &Arg : F.M->getFunction("main")->args())
      if (Arg.getName() == A)
        S.updateValueMap(&Arg, S.materializeIntConstant(MVT::i32, 0));
  ASSERT_TRUE(S.selectAddrSpaceCast(F.inst("a")));
  ASSERT_TRUE(S.selectAddrSpaceCast(F.inst("b")));
  // No signed compare anywhere; local to generic tests the local null (-1)
  // with ne, generic to local the window with ge and le (end inclusive).
  EXPECT_EQ(instrs(*F.MF, VGPU::ICMP32rr).size(), 0u);
  // The first cast contributes one compare and the second contributes two, listed in emission
  // order. Operand 3 holds the condition of each.
  EXPECT_EQ(imms(*F.MF, VGPU::UCMP32rr, 3), (std::vector<int64_t>{5, 3, 1}))
      << F.mir();
  // Both results come from a select: null in, null out.
  EXPECT_EQ(instrs(*F.MF, VGPU::BSELECTrrr).size(), 2u);
  // Without the window records the cast is not selected.
  SelectorFixture G;
  ASSERT_TRUE(G.parse(windowModule(
      "define void @main(ptr addrspace(3) %l) {\n"
      "  %a = addrspacecast ptr addrspace(3) %l to ptr addrspace(4)\n"
      "  ret void\n}\n")));
  VGPUFastISel &T = G.selector();
  T.updateValueMap(G.M->getFunction("main")->getArg(0),
                   T.materializeIntConstant(MVT::i32, 0));
  // The window functions are still declared here and only their records are absent. The cast then
  // reports false to its caller instead of raising a fatal error.
  EXPECT_FALSE(T.selectAddrSpaceCast(G.inst("a")));
}

TEST(SelectCastsAddrSpace, CopyRunsMerge) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  auto &MRI = F.MF->getRegInfo();
  std::vector<Register> R;
  // The registers are created one after another, so their numbers are consecutive: R[0] to R[2]
  // serve as adjacent destinations and R[4] to R[6] as adjacent sources.
  for (unsigned K = 0; K != 8; ++K)
    R.push_back(MRI.createVirtualRegister(&VGPU::FullRCRegClass));
  CopyRun Runs[] = {{R[0].id(), R[4].id(), 0, 1, 1, 1},
                    {R[1].id(), R[5].id(), 0, 1, 1, 1},
                    {R[2].id(), R[6].id(), 0, 1, 1, 1}};
  ASSERT_TRUE(S.emitCopyRuns(Runs));
  auto M3 = instrs(*F.MF, VGPU::MULTICOPY3rr);
  // Three runs of one register each become a single instruction with the destinations in operands
  // 0 to 2 and the sources in 3 to 5. Checking operands 3 and 5 shows that the sources kept their
  // order.
  ASSERT_EQ(M3.size(), 1u) << F.mir();
  EXPECT_EQ(M3[0]->getOperand(3).getReg(), R[4]);
  EXPECT_EQ(M3[0]->getOperand(5).getReg(), R[6]);
  // The same source for both destinations.
  CopyRun Same[] = {{R[0].id(), R[4].id(), 0, 1, 1, 1},
                    {R[1].id(), R[4].id(), 0, 1, 1, 1}};
  ASSERT_TRUE(S.emitCopyRuns(Same));
  auto M2 = instrs(*F.MF, VGPU::MULTICOPY2rr);
  // Sources need not be adjacent or distinct to be merged. With two destinations the sources start
  // at operand 2, and the shared register appears once for each destination.
  ASSERT_EQ(M2.size(), 1u);
  EXPECT_EQ(M2[0]->getOperand(2).getReg(), R[4]);
  EXPECT_EQ(M2[0]->getOperand(3).getReg(), R[4]);
}

TEST(SelectGlobalsEmitters, RegisterWritesAndEntryDefinitions) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("@v = global [6 x float] zeroinitializer\n"
                      "define void @main() {\n  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  auto &MRI = F.MF->getRegInfo();
  GlobalRegRecord Rec;
  Rec.First = S.createVirtualRegs(&VGPU::FullRCRegClass, 6, 0);
  Rec.Count = 6;
  Rec.V = F.M->getNamedGlobal("v");
  // One mark for each component, sized by hand to match Count. Writes set the marks and the entry
  // definitions read them, so the vector has to cover each index used below.
  Rec.WrittenRegs.resize(6);
  GlobalRegAccess R;
  R.First = Rec.First;
  R.Count = 1;
  R.GV = F.M->getNamedGlobal("v");
  R.VT = MVT::f32;
  R.RC = &VGPU::FullRCRegClass;
  // The access and the record are linked by pointer, so a write made through R leaves its mark in
  // Rec. The later call for the entry definitions sees it there.
  R.Record = &Rec;
  Register Src = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // The first write to component 1 writes the variable's register; the
  // second goes through a new register and a fake store.
  S.emitGlobalRegWrite(R, 1, {Src});
  S.emitGlobalRegWrite(R, 1, {Src});
  auto Moves = instrs(*F.MF, VGPU::FMOVrr);
  ASSERT_EQ(Moves.size(), 2u) << F.mir();
  // The first write may define the variable's own register, Rec.First + 1. In SSA form that
  // register can have only one definition, so the second write must not target it again.
  EXPECT_EQ(Moves[0]->getOperand(0).getReg(), Register(Rec.First.id() + 1));
  EXPECT_NE(Moves[1]->getOperand(0).getReg(), Register(Rec.First.id() + 1));
  auto Fake = instrs(*F.MF, VGPU::FAKESTOREv1);
  ASSERT_EQ(Fake.size(), 1u);
  // The second value has no ordinary reader, so the fake store uses the new register. The hint on
  // that register is what still marks it, since it is no longer part of the variable's group.
  EXPECT_EQ(Fake[0]->getOperand(0).getReg(), Moves[1]->getOperand(0).getReg());
  EXPECT_EQ(F.hint(Moves[1]->getOperand(0).getReg()).Kind, 10u);
  // Entry definitions skip the written register: 0, then 2 to 5.
  VGPUValueRecord Q;
  S.emitGlobalRegEntryDefs(F.MF->front(), F.MF->front().begin(), Rec, Q);
  // Component 1 already has its definition from the first move, so the remaining registers form
  // two runs: component 0 alone takes the single form, and 2 to 5 take the form for four.
  EXPECT_EQ(instrs(*F.MF, VGPU::IFAKEMOVri).size(), 1u);
  EXPECT_EQ(instrs(*F.MF, VGPU::IFAKEMOV4ri).size(), 1u);
  GlobalRegRecord Fresh;
  Fresh.First = S.createVirtualRegs(&VGPU::FullRCRegClass, 6, 0);
  Fresh.Count = 6;
  // Nothing is marked as written in this record, so all six registers need entry definitions and
  // are covered as 4 + 2.
  Fresh.WrittenRegs.resize(6);
  S.emitGlobalRegEntryDefs(F.MF->front(), F.MF->front().begin(), Fresh, Q);
  // The counts include the instructions of the earlier call: one IFAKEMOV4ri from Rec and one from
  // Fresh. The form for two registers appears for the first time here.
  EXPECT_EQ(instrs(*F.MF, VGPU::IFAKEMOV4ri).size(), 2u);
  EXPECT_EQ(instrs(*F.MF, VGPU::IFAKEMOV2ri).size(), 1u);
}

TEST(SelectGlobalsEmitters, FractAndMul24) {
  SelectorFixture F;
  ASSERT_TRUE(F.parse("declare i32 @llvm.vgpu.umul24(i32, i32)\n"
                      "define void @main(i32 %a) {\n"
                      "  %m = call i32 @llvm.vgpu.umul24(i32 %a, i32 5)\n"
                      "  ret void\n}\n"));
  VGPUFastISel &S = F.selector();
  auto &MRI = F.MF->getRegInfo();
  // The argument is bound to a register by hand, so that emitMul24 finds its first factor without
  // argument lowering.
  S.updateValueMap(F.M->getFunction("main")->getArg(0),
                   S.materializeIntConstant(MVT::i32, 7));
  // d = s - floor(s) for floats, nothing for integers.
  Register D = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  Register Src = MRI.createVirtualRegister(&VGPU::FullRCRegClass);
  // For s = 2.75 the result is 2.75 - 2 = 0.75, and for s = -0.25 it is -0.25 - (-1) = 0.75. The
  // subtraction is expressed as an FADDrr, with its flag word in operand 3.
  S.emitFract(MVT::f32, D, Src, true);
  auto Add = instrs(*F.MF, VGPU::FADDrr);
  ASSERT_EQ(instrs(*F.MF, VGPU::FLOORr).size(), 1u);
  ASSERT_EQ(Add.size(), 1u);
  EXPECT_EQ(uint64_t(Add[0]->getOperand(3).getImm()), 1u | 1u << 11 | 1u << 6);
  // The size of the block is taken before the integer call, because the instructions of the float
  // case are already in it. An unchanged size shows that nothing at all was emitted.
  unsigned Before = F.MF->front().size();
  S.emitFract(MVT::i32, D, Src, false);
  EXPECT_EQ(F.MF->front().size(), Before);
  // The unsigned 24-bit product with an immediate.
  ASSERT_TRUE(S.emitMul24(F.inst("m"), false, false));
  auto M = instrs(*F.MF, VGPU::UMUL24ri);
  ASSERT_EQ(M.size(), 1u) << F.mir();
  // The constant factor 5 goes straight into the instruction as operand 2, giving the ri form
  // instead of being loaded into a register first.
  EXPECT_EQ(M[0]->getOperand(2).getImm(), 5);
}

} // namespace
