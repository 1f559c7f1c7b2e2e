//===- VGPUInstructionValidatorTexture.cpp - Texture instruction checks --===//
//
// The checks of the texture-unit instructions (category 5): the Mk1 cube
// rule of SAMGP, the destination and its write mask, and the sources.
//
//===----------------------------------------------------------------------===//
#include "VGPUInstructionValidatorChecks.h"

#include "VGPUTargetDesc.h"
#include "VGPUTargetObjGen.h"

#include "llvm/CodeGen/MachineInstr.h"

using namespace llvm;
using namespace llvm::vgpu_iv;

namespace {

// Texture instructions that pass without any rule and are not counted.
bool isUncheckedTexture(unsigned Opc) {
  // The list serves both validateTexture and getTextureOperandRule, so an opcode added here loses
  // its checks and its operand rule together.
  switch (Opc) {
  case VGPU::BRCSTACTIVE32: case VGPU::DSXPP1D: case VGPU::DSXPP2D:
  case VGPU::DSXPP3D: case VGPU::DSYPP1D: case VGPU::DSYPP2D:
  case VGPU::DSYPP3D: case VGPU::GETBUFi: case VGPU::GETBUFr:
  case VGPU::GETINFOi: case VGPU::GETINFOr: case VGPU::GETLODi:
  case VGPU::GETLODr: case VGPU::GETPOSi: case VGPU::GETPOSr:
  case VGPU::IMGhof: case VGPU::IMGpcmn: case VGPU::IMGsad: case VGPU::IMGssd:
  case VGPU::QUADBRCST: case VGPU::QUADSHFL: case VGPU::RBI:
  case VGPU::RGETINFO: case VGPU::RGETPOS:
    return true;
  default:
    return false;
  }
}

constexpr uint64_t LSA_IS_CUBE = 0x20;

} // namespace

// Checks the attributes, then the destination, then the sources. Row comes from TextureSpecMap and
// has to be set first: checkDstReg is given its DstRule and validateTextureSources reads its
// TexKind.
void TextureChecker::validateTexture(const MachineInstr &MI) {
  unsigned Opc = MI.getOpcode();
  if (isUncheckedTexture(Opc))
    return;
  take(MI);
  auto It = TextureSpecMap.find(Opc);
  if (It == TextureSpecMap.end()) {
    ErrorStream S;
    reportOpcodeUndefined(S, "Texture", Opc);
    reportError(S);
  }
  Row = &It->second;
  uint64_t Attrs = VGPU::getTexAttributes(MI);
  if ((Opc == VGPU::FSAMGPi || Opc == VGPU::FSAMGPr) && IsMk1 &&
      (Attrs & LSA_IS_CUBE))
    fixedError("InvalidTexAttrs", "SAMGP cannot have LSA_IS_CUBE on Mk1");

  Operand D = dst(0);
  checkDstReg(D, Row->DstRule, false, 0);
  uint64_t Flags = 0;
  VGPUInstrInfo::getInstrFlagsImmOut(MI, Flags);
  unsigned WriteMask = unsigned(Flags & 0xf);
  unsigned N = D.count();
  // One bit per destination register: three registers give (1 << 3) - 1 = 7. A count of 32 or more
  // takes all ones instead, because shifting a 32-bit value by 32 is undefined.
  unsigned Expected = N == 0 ? 0 : N >= 32 ? ~0u : (1u << N) - 1;
  // Any nonzero mask is accepted, also one that differs from the expected.
  if (WriteMask == 0) {
    ErrorStream S;
    S << "InvalidTexDstMask: Expected " << Expected << " , Wrong mask: "
      << WriteMask;
    reportError(S);
  }
  validateTextureSources(MI);
}

void TextureChecker::validateTextureSources(const MachineInstr &MI) {
  Operand S[5];
  for (unsigned I = 0; I != 5; ++I)
    S[I] = src(I);
  if (S[0].Kind != Operand::Reg)
    operandTypeError(S[0], "Register");
  // Register kinds are tested as bit sets. 0x43 is bits 0, 1 and 6, and one shared bit is enough
  // to pass.
  unsigned K0 = getRegKind(S[0]);
  if (!(K0 & 0x43))
    regClassMismatch(S[0], K0, 0x43);
  uint64_t Attrs = VGPU::getTexAttributes(MI);
  unsigned Kind = Row->TexKind;
  // The second source is looked at only when attribute bit 2 is set and the row's kind is none of
  // 10, 12 and 13.
  if (Kind != 10 && Kind != 12 && Kind != 13 && (Attrs & 0x4)) {
    // A source that is not a register counts as kind 0, which shares no bit with the mask and is
    // therefore reported.
    unsigned K1 = S[1].Kind == Operand::Reg ? getRegKind(S[1]) : 0;
    if (!(K1 & 0x45f))
      regClassMismatch(S[1], K1, 0x41c);
  }
  if (S[2].Kind == Operand::Imm) {
    int64_t V = int64_t(S[2].Value);
    if (V < 0)
      simmRangeError(V, 0, 256);
  } else if (S[2].Kind == Operand::Reg) {
    unsigned K2 = getRegKind(S[2]);
    if (!(K2 & 0x43))
      regClassMismatch(S[2], K2, 0x2);
  }
}

// ---------------------------------------------------------------------------
// The rule of one operand, as validateTexture checks it.

OperandKindRule vgpu_iv::getTextureOperandRule(const MachineInstr &MI,
                                               unsigned Idx) {
  OperandKindRule R;
  unsigned Opc = MI.getOpcode();
  if (!VGPUInstrInfo::isTargetOpcode(Opc) ||
      VGPUInstrInfo::getOpcodeCategory(Opc) != 5 || isUncheckedTexture(Opc))
    return R;
  // Built once, on the first call, from the same macro rows for each opcode; only the kind column
  // is kept.
  static const DenseMap<unsigned, unsigned> Kinds = [] {
    DenseMap<unsigned, unsigned> M;
#define VGPU_TEXTURE_SPEC(Op, Kind, Dst) M[VGPU::Op] = Kind;
#include "VGPUInstructionValidatorTables.def"
#undef VGPU_TEXTURE_SPEC
    return M;
  }();
  R.Checked = true;
  auto It = Kinds.find(Opc);
  if (It == Kinds.end())
    return R; // the checker refuses the opcode
  for (unsigned S = 0; S != 3; ++S) {
    // The range is half open and a negative First means the source is absent. With First 2 and End
    // 4, operand 2 gets the kinds, while operand 3 returns as checked but without kinds of its
    // own.
    VGPUOperandRange Range;
    VGPUInstrInfo::getSrcOperandRange(Range, Opc, S);
    if (Range.First < 0 || int(Idx) < Range.First || int(Idx) >= Range.End)
      continue;
    // A register group is checked by its first register.
    if (int(Idx) != Range.First)
      return R;
    if (S == 1) {
      unsigned K = It->second;
      // This repeats the condition on the second source in validateTextureSources; the two have to
      // change together, or the rule reported here no longer matches the check.
      if (K == 10 || K == 12 || K == 13 || !(VGPU::getTexAttributes(MI) & 0x4)) {
        R.Checked = false;
        return R;
      }
      R.Kinds = 0x45f;
      return R;
    }
    R.Kinds = 0x43;
    return R;
  }
  R.Checked = false;
  return R;
}
