//===- VGPURegisterInfoTest.cpp - Registers, classes and constant slots ---===//

#include "VGPUInstrInfo.h"
#include "VGPURegisterInfo.h"
#include "VGPUSubtarget.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"

#include "gtest/gtest.h"

#include <set>

using namespace llvm;
using RI = VGPURegisterInfo;

namespace {

// The numbers are written out because other code depends on them. The files lie one after another:
// HR0.X is 9 and the file has 192 components, so HUR0.X is 201, and 32 more give A0 at 233. The
// total is 734 numbers, with 0 for no register, plus two banks of 4096 constant slots.
TEST(VGPURegisterInfo, NumberingIsArchitectural) {
  // The register info is a reference into the instruction info, which therefore has to outlive it.
  VGPUInstrInfo TII;
  const VGPURegisterInfo &TRI = TII.getRegisterInfo();
  EXPECT_EQ(TRI.getNumRegs(), 734u + 2 * 4096u);
  struct Case {
    unsigned Reg, Number;
    const char *Name;
  } Cases[] = {{VGPU::C0_a, 1, "C0.X"},       {VGPU::HC0_d, 8, "HC0.W"},
               {VGPU::HR0_a, 9, "HR0.X"},     {VGPU::HR47_d, 200, "HR47.W"},
               {VGPU::HUR0_a, 201, "HUR0.X"}, {VGPU::HW_A0, 233, "A0"},
               {VGPU::HW_NULL3, 239, "R_NULL3"}, {VGPU::HW_WIID, 245, "WIID"},
               {VGPU::IR0, 246, "IR0"},       {VGPU::IW3, 377, "IW3"},
               {VGPU::P0_a, 378, "P0.X"},     {VGPU::R0_a, 382, "R0.X"},
               {VGPU::R12_d, 382 + 51, "R12.W"}, {VGPU::SAM0, 574, "S0"},
               {VGPU::SR0_a, 606, "SR0.X"},   {VGPU::UAV3, 641, "UAV3"},
               {VGPU::UR7_d, 733, "UR7.W"}};
  for (const Case &C : Cases) {
    // Ties the enum constant to its literal number, so that a reordering of the register
    // definitions shows up here.
    EXPECT_EQ(C.Reg, C.Number) << C.Name;
    EXPECT_EQ(RI::getRegAsmName(C.Reg), C.Name);
    // For these registers both printers agree, with the component in upper case. The constant
    // slots in the next test print it in lower case.
    EXPECT_EQ(RI::printRegWithComponent(C.Reg), C.Name);
  }
  // The two ends of the valid range: 0 is no register and 733, UR7.W, is the last one with a name.
  // The name lookup does not accept the constant slots that follow.
  EXPECT_THROW(RI::getRegAsmName(0), vgpu::FatalError);
  EXPECT_THROW(RI::getRegAsmName(734), vgpu::FatalError);
}

// A slot number is a bank base plus a component index: 0x20000000 for full and 0x30000000 for half
// constants. Index 11 is 2 * 4 + 3, so register C2 and component w.
TEST(VGPURegisterInfo, ConstantSlots) {
  // Slot 0x2000000B: C2.w, hardware number 11, FullCC, encoding 0x400B.
  EXPECT_EQ(RI::printRegWithComponent(0x2000000B), "C2.w");
  EXPECT_EQ(RI::getHWRegNum(0x2000000B), 11);
  EXPECT_EQ(RI::getPhysRegClass(0x2000000B), &VGPU::FullCCRegClass);
  EXPECT_EQ(RI::getDwarfRegNum(0x2000000B, false), 0x400B);
  // Index 6 is 1 * 4 + 2, which gives C1 and component z.
  EXPECT_EQ(RI::printRegWithComponent(0x20000006), "C1.z");
  EXPECT_EQ(RI::printRegWithComponent(0x30000000), "HC0.x");
  // Half slots are encoded from 0x8000 and full slots from 0x4000, each plus the index. Index 0
  // gives the bare base.
  EXPECT_EQ(RI::getDwarfRegNum(0x30000000, true), 0x8000);
  // 0xFFF is index 4095, the last slot of the bank.
  EXPECT_EQ(RI::getPhysRegClass(0x30000FFF), &VGPU::HalfCCRegClass);
  // The slots are real, reserved registers of FullCC and HalfCC; the helper
  // pair converts, and every query answers on either form.
  MCRegister CS = RI::fromArchReg(0x2000000B);
  EXPECT_EQ(CS, MCRegister(VGPU::CS11));
  // The conversion back must give the number it started from. Here index 11 of the full bank is
  // CS11 and returns as 0x2000000B.
  EXPECT_EQ(RI::toArchReg(CS), 0x2000000Bu);
  EXPECT_EQ(RI::toArchReg(VGPU::HCS4095), 0x30000FFFu);
  EXPECT_EQ(RI::fromArchReg(0x30000FFF), MCRegister(VGPU::HCS4095));
  // A register outside the constant banks passes through unchanged, so callers can convert without
  // testing first.
  EXPECT_EQ(RI::toArchReg(VGPU::R0_a), unsigned(VGPU::R0_a));
  EXPECT_EQ(RI::printRegWithComponent(CS), "C2.w");
  EXPECT_EQ(RI::getHWRegNum(CS), 11);
  EXPECT_TRUE(VGPU::FullCCRegClass.contains(CS));
  EXPECT_TRUE(VGPU::HalfCCRegClass.contains(VGPU::HCS0));
  // The four are the components of C0, which have numbers of their own in front of the slots.
  EXPECT_EQ(VGPU::FullCCRegClass.getNumRegs(), 4u + 4096u);
  // Index 0x1000 is 4096, one past the last slot. It must not run over into another register.
  EXPECT_THROW(RI::fromArchReg(0x20001000), vgpu::FatalError);
  // Besides 0, the values lie just below the full bank and above the half bank, so the class query
  // rejects numbers that belong to neither.
  EXPECT_THROW(RI::getPhysRegClass(0), vgpu::FatalError);
  EXPECT_THROW(RI::getPhysRegClass(0x1FFFFFFF), vgpu::FatalError);
  EXPECT_THROW(RI::getPhysRegClass(0x40000000), vgpu::FatalError);
}

// A value of -1 means that the register has no such number. Hardware numbers are not unique:
// UR0.X, HUR0.X and SR0.X all have 192 and differ in their encoding. Within a file both count by
// component: SR7.W is component 31, so 192 + 31 = 223 and 0x0E00 + 31 = 0x0E1F.
TEST(VGPURegisterInfo, HardwareAndEncodingNumbers) {
  struct Case {
    unsigned Reg;
    int HW, Enc;
    const TargetRegisterClass *RC;
  } Cases[] = {
      {VGPU::HW_A1, 1, 0x3006, &VGPU::HWRCRegClass},
      {VGPU::HW_A0, 0, 0x3003, &VGPU::HWRCRegClass},
      {VGPU::HW_PC, 240, 0x3000, &VGPU::HWRCRegClass},
      {VGPU::HW_R63, 252, 0x3005, &VGPU::HWRCRegClass},
      {VGPU::HW_SP, -1, 0x3001, &VGPU::HWRCRegClass},
      {VGPU::HW_NULL2, 5, -1, &VGPU::HWRCRegClass},
      {VGPU::HW_TREG32, 11, -1, &VGPU::HWRCRegClass},
      {VGPU::HW_WIID, 12, 0x3002, &VGPU::HWRCRegClass},
      {VGPU::UR0_a, 192, 0x0C00, &VGPU::UGPRCRegClass},
      {VGPU::HUR0_a, 192, 0x1C00, &VGPU::HUGPRCRegClass},
      {VGPU::SR0_a, 192, 0x0E00, &VGPU::SGPRCRegClass},
      {VGPU::SR7_d, 223, 0x0E1F, &VGPU::SGPRCRegClass},
      {VGPU::R47_d, 191, 0x00BF, &VGPU::FullRCRegClass},
      {VGPU::HR1_a, 4, 0x1004, &VGPU::HalfRCRegClass},
      {VGPU::C0_c, 2, 0x4002, &VGPU::FullCCRegClass},
      {VGPU::HC0_a, 0, 0x8000, &VGPU::HalfCCRegClass},
      {VGPU::IR127, 127, 0x30FF, &VGPU::ImageReadRCRegClass},
      {VGPU::IW1, 1, 0x3301, &VGPU::ImageWriteRCRegClass},
      {VGPU::P0_b, 1, 0x3801, &VGPU::PredRCRegClass},
      {VGPU::SAM31, 31, 0x341F, &VGPU::SamplerRCRegClass},
      {VGPU::UAV63, 63, 0x323F, &VGPU::UAVRCRegClass},
  };
  for (const Case &C : Cases) {
    std::string N = RI::getRegAsmName(C.Reg);
    EXPECT_EQ(RI::getHWRegNum(C.Reg), C.HW) << N;
    // The flag of the query must make no difference, so both values are checked against the same
    // encoding.
    EXPECT_EQ(RI::getDwarfRegNum(C.Reg, false), C.Enc) << N;
    EXPECT_EQ(RI::getDwarfRegNum(C.Reg, true), C.Enc) << N;
    EXPECT_EQ(RI::getPhysRegClass(C.Reg), C.RC) << N;
  }
  // A1 is in no member list, but its class is HWRC.
  EXPECT_FALSE(VGPU::HWRCRegClass.contains(VGPU::HW_A1));
  EXPECT_EQ(VGPU::HWRCRegClass.getNumRegs(), 12u);
  // 727 registers have an encoding number.
  unsigned WithEnc = 0;
  // Starts at 1 because 0 is no register. Of the 733 registers six have no encoding, among them
  // HW_NULL2 and HW_TREG32 from the table above.
  for (unsigned R = 1; R != RI::NumArchRegs; ++R)
    WithEnc += RI::getDwarfRegNum(R, false) >= 0;
  EXPECT_EQ(WithEnc, 727u);
}

TEST(VGPURegisterInfo, Classes) {
  // Checks the first member, the member count and the size of a class. ByteRC and HalfRC start at
  // the same register with the same count and differ in size.
  struct Case {
    const TargetRegisterClass *RC;
    unsigned First, Count, SizeBits;
  } Cases[] = {{&VGPU::ByteRCRegClass, VGPU::HR0_a, 192, 8},
               {&VGPU::HalfRCRegClass, VGPU::HR0_a, 192, 16},
               {&VGPU::FullRCRegClass, VGPU::R0_a, 192, 32},
               {&VGPU::ImageReadRCRegClass, VGPU::IR0, 128, 32},
               {&VGPU::FullFRCRegClass, VGPU::R0_b, 119, 32},
               {&VGPU::HalfFRCRegClass, VGPU::HR0_a, 96, 16},
               {&VGPU::UAVRCRegClass, VGPU::UAV0, 64, 32},
               {&VGPU::HUGPRCRegClass, VGPU::HUR0_a, 32, 16},
               {&VGPU::SGPRCRegClass, VGPU::SR0_a, 32, 32},
               {&VGPU::SamplerRCRegClass, VGPU::SAM0, 32, 32},
               {&VGPU::UGPRCRegClass, VGPU::UR0_a, 32, 32},
               {&VGPU::HWRCRegClass, VGPU::HW_A0, 12, 32},
               {&VGPU::PredRCRegClass, VGPU::P0_a, 4, 16},
               {&VGPU::ImageWriteRCRegClass, VGPU::IW0, 4, 32}};
  VGPUInstrInfo TII;
  const VGPURegisterInfo &TRI = TII.getRegisterInfo();
  for (const Case &C : Cases) {
    // The first member matters on its own: FullFRC starts at R0.Y and not at R0.X, so an index
    // into the class is not a component number.
    EXPECT_EQ(C.RC->getRegister(0), C.First) << TRI.getRegClassName(C.RC);
    EXPECT_EQ(C.RC->getNumRegs(), C.Count) << TRI.getRegClassName(C.RC);
    EXPECT_EQ(TRI.getRegSizeInBits(*C.RC), C.SizeBits)
        << TRI.getRegClassName(C.RC);
    // Members in register-number order.
    for (unsigned I = 1; I < C.RC->getNumRegs(); ++I)
      EXPECT_LT(C.RC->getRegister(I - 1), C.RC->getRegister(I));
  }
  // The fourteen classes of the table plus FullCC and HalfCC. A new class has to be added here.
  EXPECT_EQ(TRI.getNumRegClasses(), 16u);
  // The FRC classes hold fewer registers than their parents and must stay sub-classes of them.
  EXPECT_TRUE(VGPU::FullRCRegClass.hasSubClassEq(&VGPU::FullFRCRegClass));
  EXPECT_TRUE(VGPU::HalfRCRegClass.hasSubClassEq(&VGPU::HalfFRCRegClass));

  EXPECT_TRUE(RI::isFullPrecisionRC(&VGPU::HWRCRegClass));
  EXPECT_FALSE(RI::isFullPrecisionRC(&VGPU::HalfCCRegClass));
  EXPECT_TRUE(RI::isHalfPrecisionRC(&VGPU::HUGPRCRegClass));
  // The restricted FRC classes still count as general registers, while the SGPR class does not.
  EXPECT_TRUE(RI::isGPRClass(&VGPU::HalfFRCRegClass));
  EXPECT_FALSE(RI::isGPRClass(&VGPU::SGPRCRegClass));
  EXPECT_TRUE(RI::isConstRegClass(&VGPU::HalfCCRegClass));
  EXPECT_TRUE(RI::isUniformGPRClass(&VGPU::UGPRCRegClass));
  EXPECT_TRUE(RI::isSGPROrUGPRClass(&VGPU::SGPRCRegClass));
  EXPECT_TRUE(RI::isResourceClass(&VGPU::ImageWriteRCRegClass));
  EXPECT_FALSE(RI::isResourceClass(&VGPU::SamplerRCRegClass));
  EXPECT_TRUE(RI::isSamplerClass(&VGPU::SamplerRCRegClass));
  EXPECT_TRUE(RI::isPredClass(&VGPU::PredRCRegClass));
  // Classes from different files compare equal when both are full precision. ByteRC matches itself
  // but not HalfRC, even though the two start at the same register and have the same count.
  EXPECT_TRUE(RI::isSamePrecisionClass(&VGPU::FullCCRegClass, &VGPU::SGPRCRegClass));
  EXPECT_TRUE(RI::isSamePrecisionClass(&VGPU::ByteRCRegClass, &VGPU::ByteRCRegClass));
  EXPECT_FALSE(RI::isSamePrecisionClass(&VGPU::ByteRCRegClass, &VGPU::HalfRCRegClass));

  // The answer depends on the kind, the type and the flag together. Kind 2 gives FullRC for i64
  // with the flag off and SGPRC for f32 with it on. A null result means that there is no class for
  // the combination, so a caller has to check for it.
  EXPECT_EQ(RI::getRegClassForValueKind(0, MVT::i32, false), &VGPU::FullCCRegClass);
  EXPECT_EQ(RI::getRegClassForValueKind(0, MVT::f16, false), &VGPU::HalfCCRegClass);
  EXPECT_EQ(RI::getRegClassForValueKind(2, MVT::i64, false), &VGPU::FullRCRegClass);
  EXPECT_EQ(RI::getRegClassForValueKind(22, MVT::i16, false), nullptr);
  EXPECT_EQ(RI::getRegClassForValueKind(28, MVT::f32, false), &VGPU::UGPRCRegClass);
  EXPECT_EQ(RI::getRegClassForValueKind(10, MVT::i32, false), nullptr);
  EXPECT_EQ(RI::getRegClassForValueKind(2, MVT::f32, true), &VGPU::SGPRCRegClass);
  // Size does not decide this: HalfCC takes an i8, but FullFRC refuses an i32 although its
  // registers have 32 bits.
  EXPECT_TRUE(TRI.classHoldsType(&VGPU::HalfCCRegClass, MVT::i8));
  EXPECT_FALSE(TRI.classHoldsType(&VGPU::FullFRCRegClass, MVT::i32));
  EXPECT_TRUE(RI::isHalfTypeCode(6));
  EXPECT_FALSE(RI::isHalfTypeCode(5));
  EXPECT_FALSE(RI::isHalfTypeCode(8));

  SmallVector<unsigned, 4> List;
  RI::appendRegRange(VGPU::R1_a, 3, List);
  // Register 0 appends nothing, whatever the count, so the list below still has just the three
  // components of the first call.
  RI::appendRegRange(0, 3, List);
  EXPECT_EQ(List, (SmallVector<unsigned, 4>{VGPU::R1_a, VGPU::R1_b, VGPU::R1_c}));
  // The index counts from the given register: R1.X plus 3 is R1.W.
  EXPECT_EQ(RI::getComponentReg(VGPU::R1_a, 3), unsigned(VGPU::R1_d));
  EXPECT_TRUE(RI::isA0Reg(VGPU::HW_A0));
  EXPECT_FALSE(RI::isA0Reg(VGPU::HW_A1));
}

std::set<unsigned> overlaps(const VGPUSubtarget &ST, unsigned Reg,
                            const TargetRegisterClass *RC = nullptr,
                            bool CrossFile = true) {
  // The list starts empty, so the return value must say whether something was found. The result
  // becomes a set because the tests compare which registers overlap, not the order in which they
  // are listed.
  SmallVector<unsigned, 4> List;
  bool Any = RI::getOverlappingRegs(List, ST, Reg, CrossFile, RC);
  EXPECT_EQ(Any, !List.empty());
  return std::set<unsigned>(List.begin(), List.end());
}

TEST(VGPURegisterInfo, OverlapsByGeneration) {
  VGPUSubtarget Mk4("mk4kv1-mobile-win32", "mk4", "");
  VGPUSubtarget Mk3("mk3lv1-mobile-win32", "mk3", "");
  VGPUSubtarget Mk2("mk2av1-mobile-win32", "mk2", "");
  using S = std::set<unsigned>;
  EXPECT_EQ(overlaps(Mk4, VGPU::R0_b), (S{VGPU::HR0_c, VGPU::HR0_d, VGPU::SR0_b}));
  EXPECT_EQ(overlaps(Mk3, VGPU::R0_b),
            (S{VGPU::HR0_b, VGPU::HR1_b, VGPU::SR0_b, VGPU::UR0_b}));
  EXPECT_TRUE(overlaps(Mk2, VGPU::R0_b).empty());
  // Without the cross-file flag only the sGPR aliases remain.
  EXPECT_EQ(overlaps(Mk4, VGPU::R0_b, nullptr, false), (S{VGPU::SR0_b}));
  // FullFRC positions count from R0.X.
  EXPECT_EQ(overlaps(Mk4, VGPU::R0_b, &VGPU::FullFRCRegClass),
            overlaps(Mk4, VGPU::R0_b));
  // Half to full, sGPRs, uniform files.
  EXPECT_EQ(overlaps(Mk4, VGPU::HR0_c), (S{VGPU::R0_b, VGPU::SR0_b}));
  EXPECT_EQ(overlaps(Mk3, VGPU::HR1_b), (S{VGPU::R0_b, VGPU::SR0_b, VGPU::UR0_b}));
  // On Mk4 the query for an SR register lists the UR register of its position, while the query for
  // R0.Y above does not.
  EXPECT_EQ(overlaps(Mk4, VGPU::SR0_a, nullptr, false), (S{VGPU::R0_a, VGPU::UR0_a}));
  // UR1.X is component 4, so it covers half components 8 and 9, which are HUR2.X and HUR2.Y. UR4.X
  // is component 16 and would need 32 and 33, past the 32 components of the HUR file, so it has
  // none.
  EXPECT_EQ(overlaps(Mk4, VGPU::UR1_a), (S{VGPU::HUR2_a, VGPU::HUR2_b}));
  EXPECT_TRUE(overlaps(Mk4, VGPU::UR4_a).empty());
  EXPECT_EQ(overlaps(Mk4, VGPU::HUR3_c), (S{VGPU::UR1_d}));
  // On Mk3 a UR component is the storage of the R and SR components of its
  // position (and of their halves); UR7.W is R7.W.
  EXPECT_EQ(overlaps(Mk3, VGPU::UR1_a),
            (S{VGPU::R1_a, VGPU::SR1_a, VGPU::HR2_a, VGPU::HR3_a}));
  EXPECT_EQ(overlaps(Mk3, VGPU::UR7_d, nullptr, false), (S{VGPU::R7_d, VGPU::SR7_d}));
  EXPECT_EQ(overlaps(Mk3, VGPU::SR0_a, nullptr, false), (S{VGPU::R0_a, VGPU::UR0_a}));
  // R8.X is component 32, the first position beyond the 32 components of the UR and SR files.
  EXPECT_EQ(overlaps(Mk3, VGPU::R8_a, nullptr, false), S{});
  EXPECT_TRUE(overlaps(Mk3, VGPU::HUR0_a).empty());
  EXPECT_TRUE(overlaps(Mk2, VGPU::UR1_a).empty());
  EXPECT_TRUE(overlaps(Mk4, VGPU::P0_a).empty());
  // Beyond R7.W no sGPR aliases.
  EXPECT_EQ(overlaps(Mk4, VGPU::R8_a, nullptr, false), S{});
  // The exemption flag takes the Mk4 formula on Mk3.
  Mk3.setCrossFiberExempt(true);
  EXPECT_EQ(overlaps(Mk3, VGPU::R0_b),
            (S{VGPU::HR0_c, VGPU::HR0_d, VGPU::SR0_b, VGPU::UR0_b}));
}

// The answer for a register alone must be the one for the register with its
// own class, on every generation, pool mode, exemption and file flag, for
// every register, and it appends to what the list holds.
TEST(VGPURegisterInfo, OverlapsOfEveryRegisterMatchTheirClassQuery) {
  // Subtarget strings for each generation. The entries with a minus sign switch the single
  // register pool off, so Mk3 and Mk4 are covered in both pool modes.
  struct Chip {
    const char *Triple, *CPU, *Features;
  } Chips[] = {{"mk2av1-mobile-win32", "mk2", ""},
               {"mk3lv1-mobile-win32", "mk3", ""},
               {"mk3lv1-mobile-win32", "mk3", "-SinglePoolRegFile"},
               {"mk4kv1-mobile-win32", "mk4", ""},
               {"mk4kv1-mobile-win32", "mk4", "-SinglePoolRegFile"}};
  for (const Chip &C : Chips) {
    VGPUSubtarget ST(C.Triple, C.CPU, C.Features);
    for (bool Exempt : {false, true}) {
      // The subtarget is reused and the flag is set anew on each pass, so neither setting leaks
      // into the other.
      ST.setCrossFiberExempt(Exempt);
      for (bool Cross : {false, true}) {
        for (unsigned Reg = 1; Reg != RI::NumArchRegs; ++Reg) {
          SCOPED_TRACE(std::string(C.CPU) + C.Features + " " +
                       RI::getRegAsmName(Reg) + (Exempt ? " exempt" : "") +
                       (Cross ? " cross" : ""));
          // Both lists start with one dummy entry. If the query cleared the list instead of
          // appending, the entry would be gone and the size comparison below would fail.
          SmallVector<unsigned, 8> Alone{0u}, WithClass{0u};
          // The return value says whether the list holds something, not whether this call added to
          // it. With the dummy entry it is true even for a register without overlaps.
          EXPECT_TRUE(RI::getOverlappingRegs(Alone, ST, Reg, Cross));
          RI::getOverlappingRegs(WithClass, ST, Reg, Cross,
                                 RI::getPhysRegClass(Reg));
          EXPECT_EQ(Alone, WithClass);
          SmallVector<unsigned, 8> Empty;
          // From an empty list the result is true exactly when the first query added something
          // beyond its dummy entry.
          EXPECT_EQ(RI::getOverlappingRegs(Empty, ST, Reg, Cross), Alone.size() > 1);
        }
      }
    }
  }
}

// A module with the shader-language global and the functions of Body.
std::unique_ptr<Module> shaderModule(LLVMContext &Ctx, unsigned Lang,
                                     unsigned Kind, const std::string &Body) {
  // The first two elements are the language and the kind that the reserved set depends on. Body
  // may add functions and globals, since what else is in the module matters too.
  std::string Text = "@__vorx_gShaderLang = constant <4 x i32> <i32 " +
                     std::to_string(Lang) + ", i32 " + std::to_string(Kind) +
                     ", i32 0, i32 0>, align 16\n" + Body;
  SMDiagnostic Err;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Err, Ctx);
  EXPECT_TRUE(M) << Err.getMessage().str();
  return M;
}

TEST(VGPURegisterInfo, ReservedSetsByKind) {
  LLVMContext Ctx;
  // Parses a fresh module for each query and returns plain register numbers, so nothing in the
  // result refers to the module that is freed on return.
  auto reserved = [&](unsigned Lang, unsigned Kind, const std::string &Body,
                      const char *Fn) {
    std::unique_ptr<Module> M = shaderModule(Ctx, Lang, Kind, Body);
    const Function &F = *M->getFunction(Fn);
    // The inputs are gathered from the function first, and the set is computed from them in a
    // second step. The last check of this test uses that split to supply inputs by hand.
    BitVector B = RI::getReservedRegsFor(F, RI::getReservedRegInputs(F));
    std::set<unsigned> Regs;
    // Separates the numbered registers from the constant slots, so that the expected sets below
    // can stay short.
    for (unsigned R : B.set_bits())
      if (R < RI::NumArchRegs)
        Regs.insert(R);
    // The constant slots are always reserved.
    EXPECT_TRUE(B.test(VGPU::CS0) && B.test(VGPU::HCS4095));
    // The rest of the bits must number exactly two full banks. This proves that each slot is
    // reserved, where the line above tests just the two ends.
    EXPECT_EQ(B.count(), Regs.size() + 2 * RI::NumConstSlots);
    return Regs;
  };
  using S = std::set<unsigned>;
  const std::string Main = "define void @main() { ret void }\n";
  // The mere presence of a second function changes the reserved set: nothing calls it here.
  const std::string Two = Main + "define void @f() { ret void }\n";
  // Shared by the language 7 cases below. Further registers are added to it and none is taken
  // away.
  const S Compute = {VGPU::UR0_a, VGPU::UR0_b, VGPU::UR0_c, VGPU::UR3_a, VGPU::UR3_d};
  EXPECT_EQ(reserved(7, 15, Main, "main"), Compute);
  S ComputeCalls = Compute;
  ComputeCalls.insert({VGPU::R0_a, VGPU::R0_b, VGPU::R0_c});
  EXPECT_EQ(reserved(7, 15, Two, "main"), ComputeCalls);
  // A fragment shader's main never has R0.X reserved; a second function has.
  EXPECT_EQ(reserved(1, 15, Two, "main"), S{});
  EXPECT_EQ(reserved(1, 15, Two, "f"), (S{VGPU::R0_a, VGPU::R0_b, VGPU::R0_c}));
  // Kinds of the low and middle sets call subroutines; a fiber-id query adds R1.X.
  EXPECT_EQ(reserved(0, 2, Main + "define void @g() { ret void }\n", "g").size(), 3u);
  // The intrinsic is called in main, but the query below is for h, which has no such call. R1.X is
  // still reserved there, so the whole module has to be searched.
  const std::string Fiber =
      "declare i32 @llvm.vgpu.get.fiber.id()\n"
      "define void @main() { %1 = call i32 @llvm.vgpu.get.fiber.id() ret void }\n"
      "define void @h() { ret void }\n";
  EXPECT_EQ(reserved(1, 9, Fiber, "h"),
            (S{VGPU::R0_a, VGPU::R0_b, VGPU::R0_c, VGPU::R1_a}));
  // A RenderScript kernel with the random seed keeps R6.X.
  const std::string Seed =
      "@__vorx_rs_local_rand_seed = internal global i32 0\n" + Main;
  // The seed global alone is not enough: the same text with kind 7 instead of 14 gives the plain
  // compute set, without R6.X.
  EXPECT_EQ(reserved(7, 14, Seed, "main"),
            (S{VGPU::UR0_a, VGPU::UR0_b, VGPU::UR0_c, VGPU::UR3_a, VGPU::UR3_d,
               VGPU::R6_a}));
  EXPECT_EQ(reserved(7, 7, Seed, "main"), Compute);
  // The call-frame register.
  std::unique_ptr<Module> M = shaderModule(Ctx, 1, 15, Main);
  // Filled in by hand instead of being derived from the function, which tests this one input in
  // isolation: R0.W is reserved when the flag is set.
  VGPUReservedRegInputs In;
  In.CallFrameR0W = true;
  EXPECT_TRUE(RI::getReservedRegsFor(*M->getFunction("main"), In).test(VGPU::R0_d));
}

} // namespace
