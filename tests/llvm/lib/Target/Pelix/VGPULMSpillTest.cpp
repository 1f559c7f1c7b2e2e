//===- VGPULMSpillTest.cpp - Spill slots in local memory ------------------===//

#include "VGPULMSpiller.h"
#include "VGPUPassConfig.h"
#include "VGPUEncoderTestSupport.h"

#include "llvm/CodeGen/MachineFrameInfo.h"

using namespace llvm;
using namespace vgpu_test;

namespace {

// "main" of a language-7 shader of the given kind, with the body's
// instructions in one block (or the blocks given).
std::string mir(const std::string &Body, unsigned Lang = 7, unsigned Kind = 15) {
  // Body has to end with a newline, since the document end marker is appended straight after it.
  // _CL_local_id is declared here so that setUp can find it by name.
  return "--- |\n  @__vorx_gShaderLang = constant <4 x i32> <i32 " + std::to_string(Lang) +
         ", i32 " + std::to_string(Kind) +
         ", i32 0, i32 0>\n  @_CL_local_id = external global <3 x i32>\n"
         "  define void @main() { ret void }\n...\n---\nname: main\nfailedISel: true\n"
         "body: |\n" +
         Body + "...\n";
}

// Holds one parsed function and its spill record so that a test can drive the steps by hand. The
// usual order is construction, setUp, createSpillSlot for each slot number the body uses,
// lowerSpills, then checks on R and on code(). Mod owns the module that MF belongs to, so both
// must be used within the fixture's lifetime.
struct Spill {
  MirModule Mod;
  MachineFunction *MF = nullptr;
  LMSpillRecord *R = nullptr;
  explicit Spill(const std::string &Body, unsigned Lang = 7, unsigned Kind = 15) {
    EXPECT_TRUE(Mod.load(mir(Body, Lang, Kind), "mk3av1-unknown-unknown")) << Mod.Error;
    MF = Mod.function("main");
    // A failed load has only been reported by EXPECT at this point; returning leaves R null.
    if (!MF)
      return;
    Mod.TM->addFunctionRecord(MF->getFunction(), &MF->getFunction());
    // Passing true creates the record if needed; passing false, as later checks do, only looks it
    // up.
    R = getLMSpillInfo(*MF, true);
  }
  // The work-group shape, its size, the local id's registers (R0_a, R0_b)
  // and the bytes used before the spill area.
  void setUp(std::array<uint32_t, 3> Shape, uint32_t Used, bool LocalId = true) {
    Mod.TM->setRequiredWorkGroupSize(*MF, Shape[0], Shape[1], Shape[2]);
    Mod.TM->setFunctionAttr(&MF->getFunction(), 5, Shape[0] * Shape[1] * Shape[2]);
    // With Used at 0 no entry is added for the function, so those cases also cover a missing
    // entry.
    if (Used)
      Mod.TM->addNamedValue("main", Used);
    // Leaving this record out is how the "no local id" case takes away the input of the thread's
    // base address. The record names R0_a alone; the y component is expected in the next register,
    // R0_b.
    if (LocalId) {
      VGPUValueRecord Rec;
      Rec.V = Mod.M->getGlobalVariable("_CL_local_id");
      Rec.HWReg = -1;
      Mod.TM->addRegRecord(VGPU::R0_a, Rec);
    }
  }
  void slots(std::initializer_list<const TargetRegisterClass *> Classes) {
    for (const TargetRegisterClass *RC : Classes)
      R->createSpillSlot(RC);
  }
  // The function's opcodes with their immediates and frame indices.
  std::string code() const {
    // Registers other than HW_SP and HW_TREG32 are left out of the text, so a multiply of R0_a
    // into HW_SP prints as "IMUL24ri sp 8 1". A test that cares about the other registers has to
    // look at the operands itself.
    std::string S;
    const TargetInstrInfo &TII = *MF->getSubtarget().getInstrInfo();
    for (const MachineBasicBlock &MBB : *MF)
      for (const MachineInstr &MI : MBB) {
        S += TII.getName(MI.getOpcode()).str();
        for (const MachineOperand &MO : MI.operands()) {
          if (MO.isImm())
            S += " " + std::to_string(MO.getImm());
          else if (MO.isFI())
            S += " fi" + std::to_string(MO.getIndex());
          else if (MO.isReg() && (MO.getReg() == VGPU::HW_SP || MO.getReg() == VGPU::HW_TREG32))
            S += MO.getReg() == VGPU::HW_SP ? " sp" : " t32";
        }
        S += "\n";
      }
    return S;
  }
};

// Touches slot 0 only. Tests may create further slots with this body; those are never live, yet
// they still count towards the size until packing.
const char *Store0Load0 = "  bb.0:\n    SPILLBUFSTORE32 0, $r1_a, 1\n"
                          "    $r1_a = SPILLBUFLOAD32 0, 1\n    END 0\n";

} // namespace

// Sizes are running totals after each slot. For half, full, half: 2, then 2 aligned up to 4 plus 4
// is 8, then 8 + 2 = 10.
TEST(LMSpill, SlotsAreSizedAsStoredAndAligned) {
  struct Case {
    std::vector<const TargetRegisterClass *> Classes;
    std::vector<uint32_t> Sizes;
  } Cases[] = {
      {{&VGPU::HalfRCRegClass, &VGPU::FullRCRegClass, &VGPU::HalfRCRegClass}, {2, 8, 10}},
      {{&VGPU::FullRCRegClass, &VGPU::HalfRCRegClass}, {4, 6}},
      // A byte register is stored with two bytes: counted so.
      {{&VGPU::ByteRCRegClass, &VGPU::FullRCRegClass}, {2, 8}},
  };
  for (const Case &C : Cases) {
    Spill S(Store0Load0);
    std::vector<uint32_t> Sizes;
    for (unsigned I = 0; I != C.Classes.size(); ++I) {
      // Local slots are numbered from 0 in creation order, and the SPILLBUF instructions refer to
      // them by that number.
      EXPECT_EQ(S.R->createSpillSlot(C.Classes[I]), int32_t(I));
      Sizes.push_back(S.R->RunningSize);
    }
    EXPECT_EQ(Sizes, C.Sizes);
  }
  // Predicates always take a stack object, and so does everything when the
  // shader may not spill to local memory.
  Spill P(Store0Load0);
  // Here the returned number is a frame index, not a local slot number, and SlotFiles gets no
  // entry for it.
  int32_t FI = P.R->createSpillSlot(&VGPU::PredRCRegClass);
  EXPECT_TRUE(P.MF->getFrameInfo().isSpillSlotObjectIndex(FI));
  EXPECT_TRUE(P.R->SlotFiles.empty());
  // Kind 15 spills to local memory under language 7 but not under language 1, so even a full
  // register gets a frame object.
  Spill Off(Store0Load0, /*Lang=*/1, /*Kind=*/15);
  EXPECT_FALSE(Off.R->Enabled);
  EXPECT_TRUE(Off.MF->getFrameInfo().isSpillSlotObjectIndex(
      Off.R->createSpillSlot(&VGPU::FullRCRegClass)));
  // One record per function, found again; the pass removes it.
  EXPECT_EQ(getLMSpillInfo(*P.MF, false), P.R);
}

TEST(LMSpill, CapBudgetStrideAndFallbacks) {
  struct Case {
    const char *Name;
    std::array<uint32_t, 3> Shape;
    uint32_t Used;
    unsigned Slots; // full slots
    const char *Extra;
    bool LocalId;
    LMSpillRecord::Outcome Result;
    // Stride is the thread count rounded up, and Budget is the bytes left per thread: (Cap - Used)
    // / Stride. For 16 x 16 threads with 4096 used that is (32768 - 4096) / 256 = 112; 65 threads
    // round up to 128 and get 32768 / 128 = 256. Two zeros mean the case does not check these
    // values.
    uint32_t Stride, Budget;
  } Cases[] = {
      {"fits", {16, 16, 1}, 4096, 2, "", true, LMSpillRecord::LocalMemory, 256, 112},
      // 300 bytes do not fit 112 but pack into one 4-byte colour.
      {"packs", {16, 16, 1}, 4096, 75, "", true, LMSpillRecord::LocalMemory, 256, 112},
      // 336 is three times the budget: no packing, no room.
      {"too big", {16, 16, 1}, 4096, 84, "", true, LMSpillRecord::PrivateMemory, 256, 112},
      {"65 threads", {65, 1, 1}, 0, 1, "", true, LMSpillRecord::LocalMemory, 128, 256},
      {"64 threads", {64, 1, 1}, 0, 1, "", true, LMSpillRecord::LocalMemory, 64, 512},
      {"no room", {16, 16, 1}, 32768, 1, "", true, LMSpillRecord::PrivateMemory, 0, 0},
      {"z not 1", {16, 8, 2}, 0, 1, "", true, LMSpillRecord::PrivateMemory, 0, 0},
      {"no shape", {0, 0, 0}, 0, 1, "", true, LMSpillRecord::PrivateMemory, 0, 0},
      {"uses HW_SP", {16, 16, 1}, 0, 1, "    $hw_sp = IMOVri 0, 1\n", true,
       LMSpillRecord::PrivateMemory, 256, 128},
      {"no local id", {16, 16, 1}, 0, 1, "", false, LMSpillRecord::PrivateMemory, 256, 128},
  };
  for (const Case &C : Cases) {
    std::string Body = std::string("  bb.0:\n") + C.Extra;
    // Each slot is stored and read back before the next one is stored.
    for (unsigned I = 0; I != C.Slots; ++I)
      Body += "    SPILLBUFSTORE32 " + std::to_string(I) + ", $r1_a, 1\n    $r1_a = SPILLBUFLOAD32 " +
              std::to_string(I) + ", 1\n";
    Body += "    END 0\n";
    Spill S(Body);
    S.setUp(C.Shape, C.Used, C.LocalId);
    for (unsigned I = 0; I != C.Slots; ++I)
      S.R->createSpillSlot(&VGPU::FullRCRegClass);
    S.R->lowerSpills();
    EXPECT_EQ(S.R->Result, C.Result) << C.Name;
    EXPECT_EQ(S.R->Cap, 32768u) << C.Name;
    if (C.Stride) {
      EXPECT_EQ(S.R->Stride, C.Stride) << C.Name;
      EXPECT_EQ(S.R->Budget, C.Budget) << C.Name;
    }
    std::string Code = S.code();
    // Whichever memory was chosen, no spill pseudo instruction may survive the lowering.
    EXPECT_EQ(Code.find("SPILLBUF"), std::string::npos) << C.Name << "\n" << Code;
    // The charge is the block size times Stride, not times the exact thread count. In "fits", two
    // full slots make 8 bytes, so 4096 + 8 * 256 = 6144 is expected.
    if (C.Result == LMSpillRecord::LocalMemory) {
      EXPECT_EQ(S.R->checkLocalLayout(), "") << C.Name;
      // The spill area is charged to the function.
      EXPECT_EQ(S.Mod.TM->lookupNamedValue("main"), C.Used + S.R->RunningSize * C.Stride)
          << C.Name;
    } else {
      // One private object per slot, in slot order.
      const MachineFrameInfo &MFI = S.MF->getFrameInfo();
      // Falling back creates the frame objects only now, one for each local slot, so slot 0
      // becomes fi0 in the accesses checked next.
      EXPECT_EQ(MFI.getObjectIndexEnd(), int(C.Slots)) << C.Name;
      EXPECT_NE(Code.find("FSTOREp fi0 0 1 1"), std::string::npos) << C.Name << "\n" << Code;
      EXPECT_NE(Code.find("FLOADp fi0 0 1 1"), std::string::npos) << C.Name << "\n" << Code;
    }
  }
  // Packing brought 75 slots down to one colour.
  Spill P(std::string("  bb.0:\n") + "    SPILLBUFSTORE32 0, $r1_a, 1\n" +
          "    $r1_a = SPILLBUFLOAD32 0, 1\n    END 0\n");
  P.setUp({16, 16, 1}, 4096);
  // The 75 slots ask for 300 bytes, over the budget of 112 but under three times it, so packing is
  // tried. Only slot 0 is accessed, so nothing keeps the others from sharing its colour.
  for (unsigned I = 0; I != 75; ++I)
    P.R->createSpillSlot(&VGPU::FullRCRegClass);
  P.R->lowerSpills();
  EXPECT_EQ(P.R->RunningSize, 4u);
  // An existing stack object keeps every slot private.
  Spill F(Store0Load0);
  F.setUp({16, 16, 1}, 0);
  // The predicate takes frame object 0 at once, while the full register becomes local slot 0.
  // Lowering then adds a second object for that slot, which gives the end index of 2.
  F.R->createSpillSlot(&VGPU::PredRCRegClass);
  F.R->createSpillSlot(&VGPU::FullRCRegClass);
  F.R->lowerSpills();
  EXPECT_EQ(F.R->Result, LMSpillRecord::PrivateMemory);
  EXPECT_EQ(F.MF->getFrameInfo().getObjectIndexEnd(), 2);
}

TEST(LMSpill, PackingColoursByLiveness) {
  struct Case {
    const char *Name;
    std::string Body;
    std::vector<const TargetRegisterClass *> Classes;
    // Colours is indexed by slot, Sizes and Offsets by colour. All have one entry per slot, so a
    // colour left unused has size 0 and the end of the area as its offset: in the first case
    // colour 2 has size 0 and offset 8.
    std::vector<uint32_t> Colours, Sizes, Offsets;
    uint32_t Running;
  } Cases[] = {
      {"0 and 1 together, 2 alone",
       "  bb.0:\n    SPILLBUFSTORE32 0, $r1_a, 1\n    SPILLBUFSTORE32 1, $r1_b, 1\n"
       "    $r1_a = SPILLBUFLOAD32 0, 1\n    $r1_b = SPILLBUFLOAD32 1, 1\n"
       "    SPILLBUFSTORE32 2, $r1_c, 1\n    $r1_c = SPILLBUFLOAD32 2, 1\n    END 0\n",
       {&VGPU::FullRCRegClass, &VGPU::FullRCRegClass, &VGPU::FullRCRegClass},
       {0, 1, 0},
       {4, 4, 0},
       {0, 4, 8},
       8},
      {"a half and a full slot apart share the wider colour",
       "  bb.0:\n    SPILLBUFSTORE16 0, $hr1_a, 1\n    $hr1_a = SPILLBUFLOAD16 0, 1\n"
       "    SPILLBUFSTORE32 1, $r1_b, 1\n    $r1_b = SPILLBUFLOAD32 1, 1\n    END 0\n",
       {&VGPU::HalfRCRegClass, &VGPU::FullRCRegClass},
       {0, 0},
       {4, 0},
       {0, 4},
       4},
      // Slot 1 is stored while slot 0 is live and never read: it must not
      // take slot 0's place.
      {"a store while another slot is live",
       "  bb.0:\n    SPILLBUFSTORE32 0, $r1_a, 1\n    SPILLBUFSTORE32 1, $r1_b, 1\n"
       "    $r1_a = SPILLBUFLOAD32 0, 1\n    END 0\n",
       {&VGPU::FullRCRegClass, &VGPU::FullRCRegClass},
       {0, 1},
       {4, 4},
       {0, 4},
       8},
      // Liveness crosses blocks: slot 0 is live around the loop.
      {"across a loop",
       "  bb.0:\n    successors: %bb.1\n    SPILLBUFSTORE32 0, $r1_a, 1\n"
       "  bb.1:\n    successors: %bb.1, %bb.2\n    SPILLBUFSTORE32 1, $r1_b, 1\n"
       "    $r1_b = SPILLBUFLOAD32 1, 1\n    $r1_a = SPILLBUFLOAD32 0, 1\n"
       "    BRANCH %bb.1, 0, 0\n  bb.2:\n    END 0\n",
       {&VGPU::FullRCRegClass, &VGPU::FullRCRegClass},
       {0, 1},
       {4, 4},
       {0, 4},
       8},
  };
  for (const Case &C : Cases) {
    Spill S(C.Body);
    S.slots({});
    for (const TargetRegisterClass *RC : C.Classes)
      S.R->createSpillSlot(RC);
    // packSlots is called directly, without setUp or lowerSpills, so no shape or budget plays a
    // part. The colour table therefore has to be given one entry per slot first.
    S.R->SlotColour.assign(C.Classes.size(), 0);
    S.R->packSlots();
    // Offsets depend on the colour sizes that packing settles, so this comes second. It also
    // replaces the RunningSize added up at creation: three full slots counted 12, and two colours
    // leave 8.
    S.R->computeColourOffsets();
    EXPECT_EQ(S.R->SlotColour, C.Colours) << C.Name;
    EXPECT_EQ(S.R->ColourSize, C.Sizes) << C.Name;
    EXPECT_EQ(S.R->ColourOffset, C.Offsets) << C.Name;
    EXPECT_EQ(S.R->RunningSize, C.Running) << C.Name;
  }
}

TEST(LMSpill, UnpackedOffsetsAreAligned) {
  // Half then full: the full colour starts at 4, not at 2.
  Spill S(Store0Load0);
  // 64 threads have 512 bytes each, so both slots fit as they are. No packing is done and each
  // slot keeps its own colour, though slot 1 is never accessed.
  S.setUp({64, 1, 1}, 0);
  S.R->createSpillSlot(&VGPU::HalfRCRegClass);
  S.R->createSpillSlot(&VGPU::FullRCRegClass);
  S.R->lowerSpills();
  ASSERT_EQ(S.R->Result, LMSpillRecord::LocalMemory);
  EXPECT_EQ(S.R->ColourOffset, (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(S.R->RunningSize, 8u);
  Spill T(Store0Load0);
  T.setUp({64, 1, 1}, 0);
  T.R->createSpillSlot(&VGPU::FullRCRegClass);
  T.R->createSpillSlot(&VGPU::HalfRCRegClass);
  T.R->lowerSpills();
  EXPECT_EQ(T.R->ColourOffset, (std::vector<uint32_t>{0, 4}));
  // The slots end at 4 + 2 = 6, and the total is rounded up to 8 so that the next thread's block
  // starts on a 4-byte boundary too.
  EXPECT_EQ(T.R->RunningSize, 8u);
}

TEST(LMSpill, ThreadBaseAndRewrite) {
  struct Case {
    // Used is added to the base after the thread's own offset. 1024 is loaded with one move, while
    // 1025 is built up as 16 * 64 + 1; 0 needs no instruction.
    uint32_t Used;
    const char *Tail; // after the first three instructions
  } Cases[] = {
      {0, ""},
      {1024, "IMOVri t32 1024 1\nIADDrr sp sp t32 1\n"},
      {1025, "IMOVri t32 16 1\nIMUL24ri t32 t32 64 1\nIADDri t32 t32 1 1\nIADDrr sp sp t32 1\n"},
  };
  for (const Case &C : Cases) {
    Spill S("  bb.0:\n    SPILLBUFSTORE32 0, $r1_a, 1\n    SPILLBUFSTORE16 1, $hr1_a, 1\n"
            "    $r1_a = SPILLBUFLOAD32 0, 1\n    $hr1_a = SPILLBUFLOAD16 1, 1\n    END 0\n");
    S.setUp({16, 8, 1}, C.Used);
    S.R->createSpillSlot(&VGPU::FullRCRegClass);
    S.R->createSpillSlot(&VGPU::HalfRCRegClass);
    S.R->lowerSpills();
    ASSERT_EQ(S.R->Result, LMSpillRecord::LocalMemory) << C.Used;
    EXPECT_EQ(S.R->RunningSize, 8u);
    // Computes (x * 8 + y) * 8. The first 8 is the group's y size and the last is the block size
    // in bytes; they are equal here by coincidence, and the 12-byte group further down tells them
    // apart.
    std::string Base = "IMUL24ri sp 8 1\nIADDrr sp sp 1\nIMUL24ri sp sp 8 1\n";
    // Every access forms its address in t32 as sp plus the slot's offset, so sp has to keep the
    // thread's base throughout.
    std::string Access = "IADDri t32 sp 0 1\nFSTOREl t32 0 1 1\n"
                         "IADDri t32 sp 4 1\nHFSTOREl t32 0 1 1\n"
                         "IADDri t32 sp 0 1\nFLOADl t32 0 1 1\n"
                         "IADDri t32 sp 4 1\nHFLOADl t32 0 1 1\nEND 0\n";
    EXPECT_EQ(S.code(), Base + C.Tail + Access) << C.Used;
    EXPECT_EQ(S.R->checkLocalLayout(), "");
    // The full store's sources die there; the half store's do not.
    const MachineInstr &FS = *std::next(S.MF->front().begin(), 3 + (C.Used ? (C.Used > 1024 ? 4 : 2) : 0) + 1);
    // The store is found by counting: three base instructions, a tail of 0, 2 or 4, then the
    // address add. This check stops the test before the operands of a wrong instruction are read.
    ASSERT_EQ(FS.getOpcode(), VGPU::FSTOREl);
    EXPECT_TRUE(FS.getOperand(2).isKill() && FS.getOperand(5).isKill());
  }
  // Local id (3, 5) of a (16, 8, 1) group with 12-byte blocks starts at
  // (3 * 8 + 5) * 12 = 348 past Used.
  Spill S("  bb.0:\n    SPILLBUFSTORE32 0, $r1_a, 1\n    $r1_a = SPILLBUFLOAD32 0, 1\n"
          "    SPILLBUFSTORE32 1, $r1_a, 1\n    $r1_a = SPILLBUFLOAD32 1, 1\n"
          "    SPILLBUFSTORE32 2, $r1_a, 1\n    $r1_a = SPILLBUFLOAD32 2, 1\n    END 0\n");
  S.setUp({16, 8, 1}, 0);
  S.slots({&VGPU::FullRCRegClass, &VGPU::FullRCRegClass, &VGPU::FullRCRegClass});
  S.R->lowerSpills();
  ASSERT_EQ(S.R->Result, LMSpillRecord::LocalMemory);
  ASSERT_EQ(S.R->RunningSize, 12u);
  // Walks the three base instructions and carries out their arithmetic on X and Y: 3 * 8 = 24,
  // plus 5 is 29, times 12 is 348. Thread (3, 6) would start at 360, just past this block. The
  // register checks make sure x is the part that is multiplied.
  auto It = S.MF->front().begin();
  int64_t X = 3, Y = 5;
  int64_t SP = X * It->getOperand(2).getImm();
  EXPECT_EQ(It->getOperand(1).getReg(), VGPU::R0_a);
  ++It;
  EXPECT_EQ(It->getOperand(1).getReg(), VGPU::R0_b);
  SP += Y;
  ++It;
  SP *= It->getOperand(2).getImm();
  EXPECT_EQ(SP, 348);
}

TEST(LMSpill, PassRemovesTheRecord) {
  Spill S(Store0Load0);
  S.setUp({16, 16, 1}, 0);
  S.R->createSpillSlot(&VGPU::FullRCRegClass);
  std::unique_ptr<FunctionPass> P(createVGPULMSpillerPass());
  EXPECT_EQ(P->getPassName(), "VGPU LM Spiller pass");
  // Runs the whole pass instead of calling lowerSpills on the record. The pass drops the record,
  // so R must not be used after this; the remaining checks go through MF.
  EXPECT_TRUE(static_cast<VGPUMachineFunctionPass *>(P.get())->runDirect(*S.MF));
  EXPECT_EQ(getLMSpillInfo(*S.MF, false), nullptr);
  EXPECT_EQ(S.code().find("SPILLBUF"), std::string::npos);
}
