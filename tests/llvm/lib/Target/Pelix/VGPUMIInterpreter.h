//===- VGPUMIInterpreter.h - Host model of selected machine code -*- C++
//-*-===//
//
// Runs the straight-line machine instructions of one block on host values,
// with the project's GPU arithmetic: the reciprocal unit, the number-format
// conversions, the float rules of GpuFloat (denormals flushed, the flags
// word's rounding mode or the context's default) and the unary routines.
// Virtual registers hold their bits: 32 in full registers, 16 in half and
// byte registers (results are cut to the width of their register);
// physical registers hold 32.
//
// What the instructions mean here:
// - flags word: bits 4-5, 6-7, 8-9 the modifiers of sources 1 to 3 (1
//   negate, 2 absolute value, 3 both: the negated absolute value), bit 11
//   saturates a float result to [0, 1], bits 25-26 the rounding mode (1 to
//   nearest even, 2 toward +inf, 3 toward -inf; 0 the context's default for
//   arithmetic and toward zero for conversions);
// - compares (cmps) write 1 or 0; the vector compare cmpv writes all ones
//   or 0; both compare their sources as the registers hold them; a select
//   takes its first value source where the condition register is non-zero;
// - UMULL is lo16(a) * lo16(b); the multiply-adds with a high half
//   (UMADSH16, IMADSH16) add (lo16(a) * hi16(b)) << 16 to their third
//   source, so that three of them make a 32-bit product; IMUL16 is the
//   signed product of the low halves;
// - mad is a multiply and then an add, each rounded;
// - UMAD16 and IMAD16 multiply the low halves (unsigned, signed) and add
//   the third source; UMAD32 multiplies the halves that bits 4 and 6 of
//   its flags word pick (set: the high half of source 1 or 2) and adds the
//   third; SHRM32 is (b >> imm) & c; ISAD32 is |a - b| + c on the sources
//   negated by their modifier bits;
// - HCLZ/HCTZ count in 16 bits, ICLZ/ICTZ in 32 (the width for 0); CBITS
//   counts the bits of the low 16;
// - DP4ACC adds the four byte products of its sources to the third, the
//   bytes of the first signed when flags bit 4 is set; DP2ACC the two of
//   bytes 0-1, or of bytes 2-3 when bit 6 is set;
// - FLOOR rounds toward -inf by the GPU's unary routine; UADD wraps (its
//   saturate bit is not modelled).
//
// Opcodes it does not know stop the run with an error; define() adds or
// replaces one. SelectedInstruction selects one IR instruction alone and
// runs its code on given operands.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_VGPUMIINTERPRETER_H
#define VGLC_TESTS_VGPUMIINTERPRETER_H

#include "VGPURegisterInfo.h"
#include "VGPUSelectorTestSupport.h"
#include "VGPUTargetDesc.h"
#include "VGPUTargetMachine.h"

#include "intrinsics/GPUHalf.h"
#include "intrinsics/GPUNumberFormats.h"
#include "intrinsics/GPURcpUnit.h"
#include "llvm/VGPU/GpuFloat.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/CodeGen/MachineBasicBlock.h"
#include "llvm/CodeGen/MachineInstr.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/Register.h"
#include "llvm/CodeGen/TargetOpcodes.h"
#include "llvm/IR/Constants.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vglc_test {

class MIInterpreter {
public:
  using Handler =
      std::function<bool(MIInterpreter &, const llvm::MachineInstr &)>;

  // Ctx decides the float rules (its target triple and denormal setting).
  MIInterpreter(llvm::LLVMContext &Ctx, const llvm::MachineRegisterInfo &MRI);

  void set(llvm::Register R, uint32_t Bits);
  uint32_t get(llvm::Register R) const;
  bool hasValue(llvm::Register R) const;
  // Runs the block from its first instruction to its first terminator;
  // false with error() set at an unknown opcode or an unset source.
  bool run(const llvm::MachineBasicBlock &MBB);
  const std::string &error() const { return Error; }

  // Adds or replaces the meaning of an opcode.
  void define(unsigned Opcode, Handler H) {
    Handlers[Opcode] = std::move(H);
    ProgramOf = nullptr;
  }

  // For handlers: the value of explicit operand K (a register's bits or an
  // immediate), the flags word (the last explicit operand), the width of a
  // register, and the write of the destination (operand 0), cut to its
  // width.
  uint32_t operand(const llvm::MachineInstr &MI, unsigned K) const;
  uint64_t flags(const llvm::MachineInstr &MI) const;
  unsigned widthOf(llvm::Register R) const;
  void write(const llvm::MachineInstr &MI, uint32_t Bits);
  bool fail(const llvm::MachineInstr &MI, const std::string &Why);

  // The float rules on bit patterns; Mode is the flags word's rounding
  // field.
  uint32_t floatBinary(char Op, uint32_t A, uint32_t B, unsigned Mode,
                       bool Half) const;
  static uint32_t applyModifier(uint32_t Bits, unsigned Modifier, bool Float,
                                unsigned Width);
  static uint32_t convert(uint32_t Bits, unsigned Code, unsigned Mode);

private:
  void installDefaults();

  llvm::LLVMContext &Ctx;
  const llvm::MachineRegisterInfo &MRI;
  std::vector<uint32_t> Values;
  std::vector<bool> Known;
  // Physical registers (constant slots, return registers): 32 bits each.
  std::unordered_map<unsigned, uint32_t> Physical;
  std::unordered_map<unsigned, Handler> Handlers;
  std::string Error;
  vgpu::GPURcpUnit Rcp;
  const llvm::MachineBasicBlock *ProgramOf = nullptr;
  std::vector<std::pair<const Handler *, const llvm::MachineInstr *>> Program;
};

//===-- Implementation ----------------------------------------------------===//

inline MIInterpreter::MIInterpreter(llvm::LLVMContext &Ctx,
                                    const llvm::MachineRegisterInfo &MRI)
    : Ctx(Ctx), MRI(MRI) {
  installDefaults();
}

inline void MIInterpreter::set(llvm::Register R, uint32_t Bits) {
  if (R.isPhysical()) {
    Physical[R.id()] = Bits;
    return;
  }
  unsigned I = R.virtRegIndex();
  if (I >= Values.size()) {
    Values.resize(I + 1, 0);
    Known.resize(I + 1, false);
  }
  unsigned W = widthOf(R);
  Values[I] = W >= 32 ? Bits : Bits & ((1u << W) - 1);
  Known[I] = true;
}

inline uint32_t MIInterpreter::get(llvm::Register R) const {
  if (R.isPhysical()) {
    auto It = Physical.find(R.id());
    return It == Physical.end() ? 0 : It->second;
  }
  unsigned I = R.virtRegIndex();
  return I < Values.size() ? Values[I] : 0;
}

inline bool MIInterpreter::hasValue(llvm::Register R) const {
  if (R.isPhysical())
    return Physical.count(R.id()) != 0;
  unsigned I = R.virtRegIndex();
  return I < Known.size() && Known[I];
}

inline unsigned MIInterpreter::widthOf(llvm::Register R) const {
  if (!R.isVirtual())
    return 32;
  const llvm::TargetRegisterClass *RC = MRI.getRegClass(R);
  if (RC == &llvm::VGPU::HalfRCRegClass || RC == &llvm::VGPU::ByteRCRegClass ||
      RC == &llvm::VGPU::HalfFRCRegClass)
    return 16;
  if (RC == &llvm::VGPU::PredRCRegClass)
    return 1;
  return 32;
}

inline bool MIInterpreter::fail(const llvm::MachineInstr &MI,
                                const std::string &Why) {
  std::string S;
  llvm::raw_string_ostream OS(S);
  MI.print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false,
           /*SkipDebugLoc=*/true, /*AddNewLine=*/false);
  Error = Why + ": " + S;
  return false;
}

inline uint32_t MIInterpreter::operand(const llvm::MachineInstr &MI,
                                       unsigned K) const {
  const llvm::MachineOperand &MO = MI.getOperand(K);
  if (MO.isReg())
    return get(MO.getReg());
  if (MO.isFPImm())
    return uint32_t(
        MO.getFPImm()->getValueAPF().bitcastToAPInt().getZExtValue());
  return uint32_t(MO.getImm());
}

inline uint64_t MIInterpreter::flags(const llvm::MachineInstr &MI) const {
  unsigned N = MI.getNumExplicitOperands();
  const llvm::MachineOperand &MO = MI.getOperand(N - 1);
  return MO.isImm() ? uint64_t(MO.getImm()) : 0;
}

inline void MIInterpreter::write(const llvm::MachineInstr &MI, uint32_t Bits) {
  set(MI.getOperand(0).getReg(), Bits);
}

inline uint32_t MIInterpreter::applyModifier(uint32_t Bits, unsigned Modifier,
                                             bool Float, unsigned Width) {
  if (!Modifier)
    return Bits;
  uint32_t Mask = Width >= 32 ? ~0u : (1u << Width) - 1;
  uint32_t Sign = 1u << (Width - 1);
  if (Float) {
    if (Modifier & 2)
      Bits &= ~Sign;
    if (Modifier & 1)
      Bits ^= Sign;
    return Bits & Mask;
  }
  int64_t V = (Bits & Sign) ? int64_t(Bits & Mask) - (int64_t(1) << Width)
                            : int64_t(Bits & Mask);
  if (Modifier & 2)
    V = V < 0 ? -V : V;
  if (Modifier & 1)
    V = -V;
  return uint32_t(V) & Mask;
}

inline uint32_t MIInterpreter::floatBinary(char Op, uint32_t A, uint32_t B,
                                           unsigned Mode, bool Half) const {
  const llvm::fltSemantics &Sem =
      Half ? llvm::APFloat::IEEEhalf() : llvm::APFloat::IEEEsingle();
  unsigned W = Half ? 16 : 32;
  llvm::RoundingMode RM = vgpu::getTargetRoundingMode(Ctx);
  if (Mode == 1)
    RM = llvm::RoundingMode::NearestTiesToEven;
  else if (Mode == 2)
    RM = llvm::RoundingMode::TowardPositive;
  else if (Mode == 3)
    RM = llvm::RoundingMode::TowardNegative;
  vgpu::GpuFloat X(llvm::APFloat(Sem, llvm::APInt(W, A)), &Ctx);
  llvm::APFloat Y(Sem, llvm::APInt(W, B));
  if (Op == '*')
    X.multiply(Y, RM);
  else
    X.add(Y, RM);
  return uint32_t(X.value().bitcastToAPInt().getZExtValue());
}

// A CVTr: the source read in its number type, written in the destination's.
inline uint32_t MIInterpreter::convert(uint32_t Bits, unsigned Code,
                                       unsigned Mode) {
  unsigned From = Code >> 8, To = Code & 0xff;
  auto Sext = [](uint32_t V, unsigned W) {
    return int64_t(int32_t(V << (32 - W)) >> (32 - W));
  };
  bool IntTo = To >= 2, IntFrom = From >= 2;
  auto Narrow = [&](int64_t V) -> uint32_t {
    switch (To) {
    case 2:
    case 4:
      return uint32_t(V) & 0xffff;
    case 6:
      return uint32_t(Sext(uint32_t(V), 8)) & 0xffff;
    case 7:
      return uint32_t(Sext(uint32_t(V), 8));
    default:
      return uint32_t(V);
    }
  };
  if (IntFrom) {
    int64_t V;
    switch (From) {
    case 2:
      V = Bits & 0xffff;
      break;
    case 3:
      V = Bits;
      break;
    case 4:
      V = Sext(Bits, 16);
      break;
    case 5:
      V = int32_t(Bits);
      break;
    default: // s8 in 16 or 32 bits
      V = Sext(Bits, 8);
      break;
    }
    if (IntTo)
      return Narrow(V);
    bool Neg = V < 0;
    uint32_t Mag = uint32_t(Neg ? -V : V);
    // Rounding a negative value up is rounding its magnitude down.
    unsigned M = Mode;
    if (Neg && (M == 2 || M == 3))
      M = 5 - M;
    if (To == 1) {
      uint32_t F = vgpu::uint32ToFloatRounded(Mag, M);
      return Neg ? F | 0x80000000u : F;
    }
    vgpu::GPUHalf H;
    vgpu::uint32ToHalf(H, Mag, M);
    return Neg ? (H.bits | 0x8000u) : H.bits;
  }
  // From a float.
  uint32_t F = From == 1 ? Bits : [&] {
    vgpu::GPUHalf H;
    H.bits = uint16_t(Bits);
    return H.toFloatBits();
  }();
  if (!IntTo) {
    if (To == 1)
      return F;
    vgpu::GPUHalf H(F, Mode, /*KeepDenormals=*/false);
    return H.bits;
  }
  bool SignedTo = To >= 4;
  int64_t V = SignedTo ? int64_t(vgpu::floatToInt32(F, Mode))
                       : int64_t(vgpu::floatToUInt32(F, Mode));
  if (To == 2)
    V = std::min<int64_t>(V, 0xffff);
  if (To == 4 || To == 6)
    V = std::max<int64_t>(-32768, std::min<int64_t>(V, 32767));
  return Narrow(V);
}

inline bool MIInterpreter::run(const llvm::MachineBasicBlock &MBB) {
  Error.clear();
  // The block's instructions with their meanings, found once per block.
  if (ProgramOf != &MBB) {
    Program.clear();
    ProgramOf = &MBB;
    for (const llvm::MachineInstr &MI : MBB) {
      if (MI.isTerminator())
        break;
      if (MI.isDebugInstr())
        continue;
      auto It = Handlers.find(MI.getOpcode());
      if (It == Handlers.end()) {
        ProgramOf = nullptr;
        return fail(MI, "no meaning for this opcode");
      }
      Program.push_back({&It->second, &MI});
    }
  }
  for (const auto &[H, MI] : Program) {
    for (const llvm::MachineOperand &MO : MI->explicit_uses())
      if (MO.isReg() && MO.getReg() && !hasValue(MO.getReg()))
        return fail(*MI, "a source without a value");
    if (!(*H)(*this, *MI))
      return false;
  }
  return true;
}

inline void MIInterpreter::installDefaults() {
  using MI_t = const llvm::MachineInstr &;
  using namespace llvm;
  auto Mod = [](uint64_t F, unsigned K) {
    return unsigned(F >> (4 + 2 * K)) & 3;
  };
  auto Mode = [](uint64_t F) { return unsigned(F >> 25) & 3; };
  auto Src = [this](MI_t MI, unsigned K) { return operand(MI, K); };
  auto WidthOfSrc = [this](MI_t MI, unsigned K) {
    const MachineOperand &MO = MI.getOperand(K);
    return MO.isReg() ? widthOf(MO.getReg()) : 32u;
  };

  // Moves and copies.
  for (unsigned Opc :
       {unsigned(VGPU::IMOVri), unsigned(VGPU::HIMOVri), unsigned(VGPU::FMOVri),
        unsigned(VGPU::HFMOVri), unsigned(VGPU::IMOVrr),
        unsigned(VGPU::HIMOVrr), unsigned(VGPU::FMOVrr),
        unsigned(VGPU::HFMOVrr), unsigned(TargetOpcode::COPY)})
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      X.write(MI, Src(MI, 1));
      return true;
    });
  // An undefined value: what the register was given, else 0.
  define(TargetOpcode::IMPLICIT_DEF, [](MIInterpreter &X, MI_t MI) {
    if (!X.hasValue(MI.getOperand(0).getReg()))
      X.write(MI, 0);
    return true;
  });

  // Integer ALU: the flags word's modifiers apply to the sources.
  auto Int2 = [=](unsigned Opc,
                  std::function<uint32_t(uint32_t, uint32_t)> Fn) {
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      uint64_t F = X.flags(MI);
      unsigned W = X.widthOf(MI.getOperand(0).getReg());
      uint32_t A = applyModifier(Src(MI, 1), Mod(F, 0), false, W);
      uint32_t B = applyModifier(Src(MI, 2), Mod(F, 1), false, W);
      X.write(MI, Fn(A, B));
      return true;
    });
  };
  auto Add = [](uint32_t A, uint32_t B) { return A + B; };
  auto Sub = [](uint32_t A, uint32_t B) { return A - B; };
  auto And = [](uint32_t A, uint32_t B) { return A & B; };
  auto Or = [](uint32_t A, uint32_t B) { return A | B; };
  auto Xor = [](uint32_t A, uint32_t B) { return A ^ B; };
  for (unsigned Opc :
       {VGPU::IADDrr, VGPU::IADDri, VGPU::HIADDrr, VGPU::HIADDri})
    Int2(Opc, Add);
  for (unsigned Opc :
       {VGPU::ISUBrr, VGPU::ISUBri, VGPU::HISUBrr, VGPU::HISUBri})
    Int2(Opc, Sub);
  for (unsigned Opc : {VGPU::ANDrr, VGPU::ANDri, VGPU::HANDrr, VGPU::HANDri})
    Int2(Opc, And);
  for (unsigned Opc : {VGPU::ORrr, VGPU::ORri, VGPU::HORrr, VGPU::HORri})
    Int2(Opc, Or);
  for (unsigned Opc : {VGPU::XORrr, VGPU::XORri, VGPU::HXORrr, VGPU::HXORri})
    Int2(Opc, Xor);
  for (unsigned Opc : {VGPU::ISHRrr, VGPU::ISHRri})
    Int2(Opc, [](uint32_t A, uint32_t B) { return A >> (B & 31); });
  for (unsigned Opc : {VGPU::ISHLrr, VGPU::ISHLri})
    Int2(Opc, [](uint32_t A, uint32_t B) { return A << (B & 31); });
  Int2(VGPU::UMULLrr,
       [](uint32_t A, uint32_t B) { return (A & 0xffff) * (B & 0xffff); });
  Int2(VGPU::IMUL16rr, [](uint32_t A, uint32_t B) {
    return uint32_t(int32_t(int16_t(A)) * int32_t(int16_t(B)));
  });
  define(VGPU::PSEUDOI32MUL, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, Src(MI, 1) * Src(MI, 2));
    return true;
  });
  for (unsigned Opc : {VGPU::UMADSH16rrr, VGPU::IMADSH16rrr})
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      uint32_t A = Src(MI, 1), B = Src(MI, 2), C = Src(MI, 3);
      X.write(MI, (((A & 0xffff) * (B >> 16)) << 16) + C);
      return true;
    });
  for (unsigned Opc : {VGPU::IABSNEGr, VGPU::HIABSNEGr})
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      unsigned W = X.widthOf(MI.getOperand(0).getReg());
      X.write(MI, applyModifier(Src(MI, 1), Mod(X.flags(MI), 0), false, W));
      return true;
    });

  // Compares: destination, two sources, the condition.
  auto Cmp = [=](unsigned Opc, unsigned Width, bool Signed, bool Vector) {
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      unsigned W = Width ? Width : WidthOfSrc(MI, 1);
      auto Read = [&](uint32_t V) -> int64_t {
        uint32_t M = W >= 32 ? ~0u : (1u << W) - 1;
        V &= M;
        if (Signed && (V >> (W - 1)) & 1)
          return int64_t(V) - (int64_t(1) << W);
        return int64_t(V);
      };
      int64_t A = Read(Src(MI, 1)), B = Read(Src(MI, 2));
      bool R;
      switch (Src(MI, 3)) {
      case 0:
        R = A < B;
        break;
      case 1:
        R = A <= B;
        break;
      case 2:
        R = A > B;
        break;
      case 3:
        R = A >= B;
        break;
      case 4:
        R = A == B;
        break;
      case 5:
        R = A != B;
        break;
      default:
        return X.fail(MI, "a compare condition outside 0 to 5");
      }
      X.write(MI, R ? (Vector ? ~0u : 1u) : 0u);
      return true;
    });
  };
  Cmp(VGPU::ICMP32rr, 32, true, false);
  Cmp(VGPU::ICMP32ri, 32, true, false);
  Cmp(VGPU::UCMP32rr, 32, false, false);
  Cmp(VGPU::ICMP16ri, 16, true, false);
  Cmp(VGPU::ICMP16rr, 16, true, false);
  Cmp(VGPU::UCMP16rr, 16, false, false);
  Cmp(VGPU::ICMPv16ri, 0, true, true);
  Cmp(VGPU::ICMPv16rr, 16, true, true);
  Cmp(VGPU::ICMPv32rr, 32, true, true);
  Cmp(VGPU::UCMPv32rr, 32, false, true);
  for (unsigned Opc : {VGPU::BSELECTrrr, VGPU::HBSELECTrrr})
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      X.write(MI, Src(MI, 2) ? Src(MI, 1) : Src(MI, 3));
      return true;
    });

  // Floats: modifiers on the sources, saturation of the result.
  auto Saturated = [](uint32_t R, uint64_t F, bool Half) {
    if (!((F >> 11) & 1))
      return R;
    if (!Half)
      return vgpu::saturateFloat(R);
    vgpu::GPUHalf H;
    H.bits = uint16_t(R);
    return uint32_t(
        vgpu::GPUHalf(vgpu::saturateFloat(H.toFloatBits()), 0, false).bits);
  };
  auto Float2 = [=](unsigned Opc, char Op, bool Half) {
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      uint64_t F = X.flags(MI);
      unsigned W = Half ? 16 : 32;
      uint32_t A = applyModifier(Src(MI, 1), Mod(F, 0), true, W);
      uint32_t B = applyModifier(Src(MI, 2), Mod(F, 1), true, W);
      X.write(MI, Saturated(X.floatBinary(Op, A, B, Mode(F), Half), F, Half));
      return true;
    });
  };
  Float2(VGPU::FMULrr, '*', false);
  Float2(VGPU::FADDrr, '+', false);
  Float2(VGPU::HFMULrr, '*', true);
  Float2(VGPU::HFADDrr, '+', true);
  for (const auto &Form : {std::pair<unsigned, bool>(VGPU::FMAD32rrr, false),
                           std::pair<unsigned, bool>(VGPU::FMAD16rrr, true)}) {
    bool Half = Form.second;
    define(Form.first, [=](MIInterpreter &X, MI_t MI) {
      uint64_t F = X.flags(MI);
      unsigned W = Half ? 16 : 32;
      uint32_t A = applyModifier(Src(MI, 1), Mod(F, 0), true, W);
      uint32_t B = applyModifier(Src(MI, 2), Mod(F, 1), true, W);
      uint32_t C = applyModifier(Src(MI, 3), Mod(F, 2), true, W);
      uint32_t P = X.floatBinary('*', A, B, Mode(F), Half);
      X.write(MI, Saturated(X.floatBinary('+', P, C, Mode(F), Half), F, Half));
      return true;
    });
  }
  // One-source float routines, single precision and (through it) half.
  auto Float1 = [=](unsigned Opc, bool Half,
                    std::function<uint32_t(MIInterpreter &, uint32_t)> Fn) {
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      uint64_t F = X.flags(MI);
      uint32_t A = applyModifier(Src(MI, 1), Mod(F, 0), true, Half ? 16 : 32);
      uint32_t R;
      if (Half) {
        vgpu::GPUHalf H;
        H.bits = uint16_t(A);
        vgpu::GPUHalf Out(Fn(X, H.toFloatBits()), vgpu::RoundTowardZero, false);
        R = Out.bits;
      } else {
        R = Fn(X, A);
      }
      X.write(MI, Saturated(R, F, Half));
      return true;
    });
  };
  auto RcpFn = [](MIInterpreter &X, uint32_t V) { return X.Rcp.rcp(V); };
  Float1(VGPU::FRCPr, false, RcpFn);
  Float1(VGPU::HRCPr, true, RcpFn);
  auto TruncFn = [](MIInterpreter &, uint32_t V) {
    return vgpu::floatTrunc(V, 0);
  };
  Float1(VGPU::FTRUNCr, false, TruncFn);
  Float1(VGPU::HFTRUNCr, true, TruncFn);
  Float1(VGPU::FRNDAZr, false,
         [](MIInterpreter &, uint32_t V) { return vgpu::floatRoundAZ(V, 0); });
  Float1(VGPU::FSGNr, false,
         [](MIInterpreter &, uint32_t V) { return vgpu::floatSign(V); });
  Float1(VGPU::HFABSNEGr, true, [](MIInterpreter &, uint32_t V) { return V; });
  Float1(VGPU::FABSNEGr, false, [](MIInterpreter &, uint32_t V) { return V; });

  define(VGPU::CVTr, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, convert(Src(MI, 1), Src(MI, 2), Mode(X.flags(MI))));
    return true;
  });

  // Multiply-adds of 16-bit halves, sad and the byte dot products.
  define(VGPU::NOTr, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, ~Src(MI, 1));
    return true;
  });
  Int2(VGPU::UADDrr, Add);
  define(VGPU::UMAD16rrr, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, (Src(MI, 1) & 0xffff) * (Src(MI, 2) & 0xffff) + Src(MI, 3));
    return true;
  });
  define(VGPU::IMAD16rrr, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, uint32_t(int32_t(int16_t(Src(MI, 1))) *
                         int32_t(int16_t(Src(MI, 2)))) +
                    Src(MI, 3));
    return true;
  });
  define(VGPU::UMAD32rrr, [=](MIInterpreter &X, MI_t MI) {
    uint64_t F = X.flags(MI);
    auto Half = [&](unsigned K) {
      uint32_t V = Src(MI, K + 1);
      return (Mod(F, K) & 1) ? V >> 16 : V & 0xffff;
    };
    X.write(MI, Half(0) * Half(1) + Src(MI, 3));
    return true;
  });
  define(VGPU::SHRM32irr, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, (Src(MI, 2) >> (Src(MI, 1) & 31)) & Src(MI, 3));
    return true;
  });
  define(VGPU::ISAD32rrr, [=](MIInterpreter &X, MI_t MI) {
    uint64_t F = X.flags(MI);
    auto S = [&](unsigned K) {
      return int32_t(applyModifier(Src(MI, K + 1), Mod(F, K), false, 32));
    };
    int64_t D = int64_t(S(0)) - int64_t(S(1));
    X.write(MI, uint32_t(D < 0 ? -D : D) + uint32_t(S(2)));
    return true;
  });
  auto ByteDot = [=](MIInterpreter &X, MI_t MI, unsigned From, unsigned N) {
    uint64_t F = X.flags(MI);
    bool SignedX = (F >> 4) & 1;
    uint32_t A = Src(MI, 1), B = Src(MI, 2), Sum = Src(MI, 3);
    for (unsigned I = From; I != From + N; ++I) {
      uint32_t XB = (A >> (8 * I)) & 0xff, YB = (B >> (8 * I)) & 0xff;
      int32_t XV = SignedX ? int32_t(int8_t(XB)) : int32_t(XB);
      Sum += uint32_t(XV * int32_t(YB));
    }
    X.write(MI, Sum);
    return true;
  };
  // Bit counts: CBITS counts the 16 bits of its source; the H forms of
  // clz and ctz count in 16 bits, the I forms in 32 (the width at zero).
  auto Count = [=](unsigned Opc, unsigned Width, bool Leading) {
    define(Opc, [=](MIInterpreter &X, MI_t MI) {
      uint32_t V = Src(MI, 1) & (Width == 32 ? ~0u : 0xffffu), N = 0;
      for (unsigned I = 0; I != Width; ++I) {
        unsigned Bit = Leading ? Width - 1 - I : I;
        if ((V >> Bit) & 1)
          break;
        ++N;
      }
      X.write(MI, N);
      return true;
    });
  };
  Count(VGPU::HCLZr, 16, true);
  Count(VGPU::HCTZr, 16, false);
  Count(VGPU::ICLZr, 32, true);
  Count(VGPU::ICTZr, 32, false);
  define(VGPU::CBITSr, [=](MIInterpreter &X, MI_t MI) {
    uint32_t V = Src(MI, 1) & 0xffff, N = 0;
    for (; V; V &= V - 1)
      ++N;
    X.write(MI, N);
    return true;
  });
  define(VGPU::BFREVr, [=](MIInterpreter &X, MI_t MI) {
    uint32_t V = Src(MI, 1), R = 0;
    for (unsigned I = 0; I != 32; ++I)
      R |= ((V >> I) & 1) << (31 - I);
    X.write(MI, R);
    return true;
  });
  Int2(VGPU::HISHLri, [](uint32_t A, uint32_t B) { return A << (B & 31); });
  for (unsigned Opc : {VGPU::UMINri, VGPU::HUMINri})
    Int2(Opc, [](uint32_t A, uint32_t B) { return A < B ? A : B; });

  // The byte extract of the msad emulation: (b >> imm) & mask.
  define(VGPU::SHRM32iri, [=](MIInterpreter &X, MI_t MI) {
    X.write(MI, (Src(MI, 2) >> (Src(MI, 1) & 31)) & Src(MI, 3));
    return true;
  });
  // Floor and the float add of an immediate (pi reduction).
  auto FloorFn = [](MIInterpreter &, uint32_t V) {
    return vgpu::floatFloor(V, 0);
  };
  Float1(VGPU::FLOORr, false, FloorFn);
  Float1(VGPU::HFLOORr, true, FloorFn);
  Float2(VGPU::FADDri, '+', false);
  Float2(VGPU::HFADDri, '+', true);

  define(VGPU::DP4ACCrrr,
         [=](MIInterpreter &X, MI_t MI) { return ByteDot(X, MI, 0, 4); });
  define(VGPU::DP2ACCrrr, [=](MIInterpreter &X, MI_t MI) {
    return ByteDot(X, MI, (X.flags(MI) >> 6) & 1 ? 2 : 0, 2);
  });
}

//===-- One selected instruction ------------------------------------------===//

// One IR instruction %r of function main, selected alone into the entry
// block; the arguments live in undefined registers of their types' classes,
// which run() sets.
struct SelectedInstruction {
  SelectorFixture F;
  llvm::Register Args[4];
  llvm::Register Result;
  std::unique_ptr<MIInterpreter> X;

  // Body defines main with the instruction %r; PseudoMul sets the target
  // machine's 32-bit multiply byte.
  SelectedInstruction(const char *Triple, unsigned Kind,
                      const std::string &Body, bool PseudoMul = false)
      : F(Triple) {
    if (!F.parse(Body, Kind))
      return;
    F.TM->setPseudoI32Mul(PseudoMul);
    llvm::VGPUFastISel &S = F.selector("main");
    unsigned K = 0;
    for (llvm::Argument &A : F.M->getFunction("main")->args()) {
      llvm::Register R = F.MF->getRegInfo().createVirtualRegister(
          S.getRegClassForType(A.getType()));
      llvm::MachineBasicBlock &Entry = F.MF->front();
      llvm::BuildMI(Entry, Entry.end(), llvm::DebugLoc(),
                    F.TM->getInstrInfo()->get(llvm::TargetOpcode::IMPLICIT_DEF),
                    R);
      S.updateValueMap(&A, R);
      Args[K++] = R;
    }
    llvm::Instruction *I = F.inst("r");
    EXPECT_TRUE(S.selectInstruction(I));
    Result = S.lookupValueReg(I);
    EXPECT_TRUE(F.machineVerified()) << F.mir();
    X = std::make_unique<MIInterpreter>(F.Ctx, F.MF->getRegInfo());
  }

  bool ok() const { return X && Result; }

  uint32_t run(uint32_t A, uint32_t B = 0, uint32_t C = 0, uint32_t D = 0) {
    const uint32_t V[4] = {A, B, C, D};
    for (unsigned K = 0; K != 4; ++K)
      if (Args[K])
        X->set(Args[K], V[K]);
    bool Ran = X->run(F.MF->front());
    EXPECT_TRUE(Ran) << X->error();
    return X->get(Result);
  }
};

} // namespace vglc_test

#endif // VGLC_TESTS_VGPUMIINTERPRETER_H
