//===- DisasmLoadStore.cpp - Load/store instruction text ------------------===//
//
// The Mk1 printer (generation codes 0 and 1) and the Mk3 printer (codes 2
// and 3) with its ordinary, extended-opcode and atomic.b forms.
//
//===----------------------------------------------------------------------===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

using namespace vcc;
using namespace vcc::disasm;

namespace {

bool isAtomic(uint32_t Op) { return Op >= 16 && Op <= 26; }
bool isFullType(uint32_t Type) { return Type == 1 || Type == 3 || Type == 5; }
bool isRegisterModeFourth(uint32_t Mode) {
  return Mode == 1 || Mode == 2 || Mode == 5 || Mode == 6;
}

const char *const AtomicNames[11] = {"add", "sub", "xchg", "inc", "dec",
                                     "cmpxchg", "min", "max", "and", "or",
                                     "xor"};

// The fields every load/store word shares.
struct LoadStoreWord {
  uint32_t Lo, Hi, Gen;
  uint32_t Opcode() const { return field(Hi, 22, 5); }
  uint32_t Type() const { return field(Hi, 17, 3); }
  bool G() const { return bit(Hi, 20); }
  bool H() const { return bit(Hi, 21); }
  uint32_t Dim() const { return field(Lo, 9, 2); }
  uint32_t Mode() const { return field(Lo, 6, 3); }
  uint32_t Base() const { return field(Lo, 1, 3); }
  // The 13-bit destination offset or immediate address.
  uint32_t Dst13() const { return field(Hi, 0, 8) | (field(Lo, 9, 5) << 8); }

  std::string typeSuffix(bool Wide = false) const {
    return "." + getTypeName(6, Type(), Wide);
  }
  std::string dimSuffix() const {
    static const char *const Names[4] = {".1d", ".2d", ".3d", ".1dtype"};
    return Names[Dim()];
  }
  std::string dimCountSuffix(bool Mk3) const {
    if (Mk3 && Dim() == 3)
      return ".1dtype";
    return "." + udec(Dim() + 1) + "d";
  }
  std::string countSuffix() const { return "." + udec(field(Lo, 12, 2) + 1); }
  std::string typedSuffix() const {
    return bit(Lo, 11) ? ".typed" : ".untyped";
  }
};

std::string signedOffset(uint32_t V13) {
  if (V13 == 0)
    return std::string();
  if (!bit(V13, 12))
    return "+" + udec(V13);
  return "-" + udec(8192 - V13);
}

std::string unsignedOffset(uint32_t V8) {
  return V8 ? "+" + udec(V8) : std::string();
}

// A memory operand: prefix "[" address "]", or the address bare.
std::string memory(const std::string &Prefix, const std::string &Address) {
  return Prefix.empty() ? Address : Prefix + "[" + Address + "]";
}

} // namespace

std::string vcc::getTypeName(uint32_t Category, uint32_t Type, bool Wide) {
  static const char *const Names[6] = {"f16", "f32", "u16", "u32", "s16", "s32"};
  if (Type < 6)
    return Names[Type];
  if (Type == 6)
    return Category == 1 ? "s8_16" : Wide ? "u64" : "u8";
  if (Type == 7)
    return Category == 1 ? "s8_32" : "s8";
  return std::string();
}

std::string vcc::getLoadStoreMnemonicMk1(uint32_t Opcode) {
  static const char *const Names[32] = {
      "ldg",        "ldl",         "ldp",         "stg",
      "stl",        "stp",         "sti",         "g2l",
      "l2g",        "prefetch",    "ldlw",        "stlw",
      "",           "stgen",       "resfmt",      "resinfo",
      "atomic.add", "atomic.sub",  "atomic.xchg", "atomic.inc",
      "atomic.dec", "atomic.cmpxchg", "atomic.min", "atomic.max",
      "atomic.and", "atomic.or",   "atomic.xor",  "ldgb",
      "stgb",       "stib",        "ldc",         "ldlv"};
  return Opcode < 32 ? Names[Opcode] : "";
}

std::string vcc::getMemorySpaceMk1(uint32_t Opcode, bool Source, bool G) {
  if (isAtomic(Opcode))
    return G ? "g" : "l";
  if (Source) {
    switch (Opcode) {
    case 0: case 7: case 9: case 27: case 30:
      return "g";
    case 1: case 8: case 10: case 31:
      return "l";
    case 2:
      return "p";
    default:
      return std::string();
    }
  }
  switch (Opcode) {
  case 3: case 8: case 28: case 29:
    return "g";
  case 4: case 7: case 11:
    return "l";
  case 5:
    return "p";
  default:
    return std::string();
  }
}

std::string vcc::printLoadStoreOperandMk1(bool Full, uint32_t Kind,
                                          uint32_t Num, uint32_t Comp,
                                          uint32_t Imm) {
  if (Kind == 0)
    return (Full ? "r" : "hr") + udec(Num) + printComponent(Comp);
  if (Kind == 1)
    return udec(Imm);
  return udec(Num) + printComponent(Comp);
}

std::string vcc::printLoadStoreInstructionMk1(uint32_t Lo, uint32_t Hi,
                                              uint32_t Gen) {
  LoadStoreWord W{Lo, Hi, Gen};
  uint32_t Op = W.Opcode();
  bool G = W.G(), T = isFullType(W.Type()), Atomic = isAtomic(Op);

  std::string S = getLoadStoreMnemonicMk1(Op);
  uint32_t Sel = field(Lo, 30, 2);
  if (Op == 0 && (Sel == 1 || Sel == 2))
    S = Sel == 1 ? "ldthr" : "ldx";
  if (Op == 3 && (Sel == 1 || Sel == 2))
    S = Sel == 1 ? "stthr" : "stx";
  if (Atomic)
    S += G ? ".g" : ".l";
  switch (Op) {
  case 9:
  case 31:
    break;
  case 14:
  case 15:
    S += W.typeSuffix() + W.dimSuffix();
    break;
  case 27:
    S += W.typedSuffix() + W.dimCountSuffix(false) + W.typeSuffix() +
         W.countSuffix();
    break;
  case 28:
    S += W.dimCountSuffix(false) + W.countSuffix();
    break;
  case 29:
    S += W.typeSuffix() + W.dimSuffix() + W.countSuffix();
    break;
  case 30:
    S += W.countSuffix();
    break;
  default:
    S += W.typeSuffix();
    break;
  }
  S += " ";

  if (Op != 9) {
    std::string Prefix = (Op == 14 || Op == 15 || Atomic)
                             ? std::string()
                             : getMemorySpaceMk1(Op, false, G);
    bool DstFull = !Prefix.empty() || T;
    if (Prefix.empty() && Op == 6)
      DstFull = false;
    if (Prefix.empty() && Op == 30 && !bit(Hi, 8))
      DstFull = true;
    std::string Address;
    if (bit(Hi, 8)) {
      Address = printRegisterMk1(DstFull, field(Hi, 11, 6)) +
                printComponent(field(Hi, 9, 2));
      Address += Op == 8 ? unsignedOffset(field(Hi, 0, 8))
                         : signedOffset(W.Dst13());
    } else if (G && !Atomic) {
      Address = udec(W.Dst13());
    } else {
      Address = printRegisterMk1(DstFull, field(Hi, 2, 6)) +
                printComponent(field(Hi, 0, 2));
    }
    S += memory(Prefix, Address) + ",";
  }

  bool SrcFull = T;
  if (Op != 14 && Op != 15) {
    std::string Prefix = getMemorySpaceMk1(Op, true, G);
    SrcFull = !Prefix.empty() || T;
    std::string Address;
    uint32_t Kind = bit(Lo, 22);
    if (bit(Lo, 0)) {
      Address = printLoadStoreOperandMk1(SrcFull, Kind, field(Lo, 16, 6),
                                         field(Lo, 14, 2), field(Lo, 14, 8));
      Address += (Op == 7 || Op == 27 || Op == 30)
                     ? unsignedOffset(field(Lo, 1, 8))
                     : signedOffset(field(Lo, 1, 13));
    } else if (bit(Lo, 22) && !Atomic) {
      Address = udec(field(Lo, 1, 13));
    } else {
      Address = printLoadStoreOperandMk1(SrcFull, Kind, field(Lo, 3, 6),
                                         field(Lo, 1, 2), field(Lo, 1, 8));
    }
    S += memory(Prefix, Address);
    if (Op != 19 && Op != 20)
      S += ", " + printLoadStoreOperandMk1(Op == 6 ? false : SrcFull,
                                           bit(Lo, 23), field(Lo, 26, 6),
                                           field(Lo, 24, 2), field(Lo, 24, 8));
  }

  auto Fourth = [&](bool Full) {
    return printLoadStoreOperandMk1(Full, bit(Hi, 21), field(Hi, 11, 6),
                                    field(Hi, 9, 2), field(Hi, 9, 8));
  };
  switch (Op) {
  case 14:
  case 15:
    S += Fourth(T);
    break;
  case 27:
  case 28:
  case 30:
    S += ", " + Fourth(SrcFull);
    break;
  case 29:
    S += ", " + udec(field(Hi, 9, 8));
    break;
  default:
    break;
  }
  return S;
}

// ---------------------------------------------------------------------------
// Mk3 forms.

std::string vcc::getLoadStoreMnemonicMk3(uint32_t Opcode, uint32_t Selector,
                                         bool AFlag, uint32_t Gen) {
  bool Code2 = Gen == 2;
  std::string A = AFlag ? ".a" : "";
  switch (Opcode) {
  case 0: {
    static const char *const Names[4] = {"ldg", "ldthr", "ldx", ""};
    return Names[Selector & 3] + A;
  }
  case 3: {
    static const char *const Names[4] = {"stg", "stthr", "stx", ""};
    return Names[Selector & 3] + A;
  }
  case 6:
    return Code2 ? "ldib" + A : "ldib";
  case 12:
    return "ldgen";
  case 14:
    return Code2 ? "resfmt" : "shfl";
  case 27:
    return Code2 ? (AFlag ? "ldgb" : "ldgb.a") : "shfl";
  case 28:
    return Code2 ? "stgb" + A : "stc";
  case 29:
    return Code2 ? "stib" + A : "stib";
  case 30:
    return Code2 ? (AFlag ? "ldc" : "ldc.a") : "ldc";
  case 31:
    return "ldlv";
  default:
    return getLoadStoreMnemonicMk1(Opcode);
  }
}

std::string vcc::getMemorySpaceMk3(uint32_t Opcode, bool Source, bool G,
                                   bool H, uint32_t Gen) {
  if (isAtomic(Opcode)) {
    if (Source && H)
      return "gen";
    return G ? "g" : "l";
  }
  if (Source) {
    switch (Opcode) {
    case 0: case 6: case 7: case 9:
      return "g";
    case 1: case 8: case 10: case 31:
      return "l";
    case 2:
      return "p";
    case 12:
      return "glp";
    case 27: case 30:
      return Gen == 2 ? "g" : "";
    default:
      return std::string();
    }
  }
  switch (Opcode) {
  case 3: case 8:
    return "g";
  case 4: case 7: case 11:
    return "l";
  case 5:
    return "p";
  case 13:
    return "glp";
  case 28: case 29:
    return Gen == 2 ? "g" : "";
  default:
    return std::string();
  }
}

std::string vcc::printLoadStoreOperandMk3(bool Full, uint32_t Kind,
                                          uint32_t Num, uint32_t Comp,
                                          uint32_t Imm) {
  if (Kind == 0) {
    std::string P = inRange(Num, 48, 55) ? (Full ? "sr" : "hsr")
                                         : (Full ? "r" : "hr");
    return P + udec(Num) + printComponent(Comp);
  }
  if (Kind == 1)
    return udec(Imm);
  return udec(Num) + printComponent(Comp);
}

std::string vcc::getLoadStoreExtMnemonic(uint32_t X) {
  if (X >= 16 && X <= 26)
    return getAtomicBMnemonic(X, false);
  switch (X) {
  case 6: return "ldib";
  case 14: return "resfmt";
  case 15: return "resinfo";
  case 29: return "stib";
  case 30: return "ldc";
  case 32: return "pipr";
  case 33: return "pipc";
  case 34: return "emit";
  case 35: return "endls";
  case 36: return "GetSPID";
  case 37: return "Getwid";
  default: return std::string();
  }
}

std::string vcc::getAtomicBMnemonic(uint32_t Opcode, bool AFlag) {
  if (!isAtomic(Opcode))
    return std::string();
  return std::string(AFlag ? "atomic.b.a." : "atomic.b.") +
         AtomicNames[Opcode - 16];
}

std::string vcc::getModeBaseSuffix(uint32_t Opcode, uint32_t Mode,
                                   uint32_t Base) {
  if (Opcode == 6 || (Opcode >= 14 && Opcode <= 26) || Opcode == 29 ||
      Opcode == 30)
    return ".mode" + udec(Mode) + ".base" + udec(Base);
  return std::string();
}

std::string vcc::printConstOrRegOperand(uint32_t Kind, uint32_t Num,
                                        uint32_t Comp) {
  std::string P = Kind == 0 ? "c" : Kind == 1 ? "r" : "";
  return P + udec(Num) + printComponent(Comp);
}

namespace {

bool isExtendedOpcode(uint32_t X, uint32_t Gen) {
  if (X >= 32 && X <= 37)
    return true;
  return Gen == 3 && (X == 6 || (X >= 14 && X <= 26) || X == 29 || X == 30);
}

// The scaled index of the ".a" forms of ldg and stg.
std::string scaledIndex(const std::string &I, uint32_t Type, uint32_t Shift,
                        uint32_t K) {
  uint32_t Size = (Type == 6 || Type == 7) ? 0
                  : (Type == 0 || Type == 2 || Type == 4) ? 1
                                                           : 2;
  if (K == 0) {
    uint32_t Total = Size + Shift;
    return Total == 0 ? I : "(" + I + "<<" + udec(Total) + ")";
  }
  std::string A = Shift == 0 ? I : "(" + I + "<<" + udec(Shift) + ")";
  std::string B = "(" + A + "+" + udec(K) + ")";
  return Size == 0 ? B : "(" + B + "<<" + udec(Size) + ")";
}

std::string printAtomicBForm(const LoadStoreWord &W) {
  uint32_t Lo = W.Lo, Hi = W.Hi, Op = W.Opcode();
  bool T = isFullType(W.Type());
  std::string Dst = printRegisterMk3(T, field(Hi, 2, 6), false) +
                    printComponent(field(Hi, 0, 2));
  auto Fourth = [&](uint32_t Kind) {
    return printLoadStoreOperandMk3(T, Kind, field(Hi, 11, 6), field(Hi, 9, 2),
                                    field(Hi, 9, 8));
  };
  std::string Third = printLoadStoreOperandMk3(T, 0, field(Lo, 26, 6),
                                               field(Lo, 24, 2), 0);
  std::string S;
  if (W.Gen == 2) {
    S = getAtomicBMnemonic(Op, bit(Lo, 0));
    if (Op == 19 || Op == 20)
      S += bit(Lo, 23) ? ".rg" : ".ln";
    S += W.G() ? ".g" : ".l";
    S += W.typeSuffix() + W.dimSuffix() + W.countSuffix();
    uint32_t Kind = bit(Lo, 22);
    S += " " + Dst + "," +
         printLoadStoreOperandMk3(T, Kind, field(Lo, 3, 6), field(Lo, 1, 2),
                                  field(Lo, 1, 8)) +
         ",Src0AR[" +
         printLoadStoreOperandMk3(T, Kind, field(Lo, 16, 6), field(Lo, 14, 2),
                                  field(Lo, 14, 8)) +
         "]," + Third + "," + Fourth(bit(Hi, 8) ? 0 : 1);
    return S;
  }
  uint32_t X = field(Lo, 14, 7);
  S = getAtomicBMnemonic(X, false);
  if (X == 19 || X == 20)
    S += bit(Lo, 23) ? ".rg" : ".ln";
  S += ".g" + W.typeSuffix() + W.dimSuffix();
  if (bit(Hi, 8) && (isAtomic(X) || X == 6))
    S += ".rck";
  S += getModeBaseSuffix(X, W.Mode(), W.Base());
  uint32_t Kind = isRegisterModeFourth(W.Mode()) ? 0 : (bit(Hi, 8) ? 0 : 1);
  return S + " " + Dst + "," + Third + "," + Fourth(Kind);
}

} // namespace

std::string vcc::printLoadStoreInstructionMk3(uint32_t Lo, uint32_t Hi,
                                              uint32_t Gen) {
  LoadStoreWord W{Lo, Hi, Gen};
  uint32_t Op = W.Opcode(), Type = W.Type();
  bool G = W.G(), H = W.H(), Code2 = Gen == 2, Code3 = Gen == 3;
  bool T = isFullType(Type), Atomic = isAtomic(Op);
  bool E = bit(Lo, 22) && H;
  uint32_t X = E ? field(Lo, 14, 7) : 0;

  if ((Code2 && Atomic && H) ||
      (Code3 && E && (Atomic || (bit(Lo, 21) && isAtomic(X)))))
    return printAtomicBForm(W);
  bool Ext = E && isExtendedOpcode(X, Gen);
  uint32_t Opq = Ext ? X : Op;
  bool Quiet = E && Code3 &&
               (X == 6 || X == 14 || X == 15 || X == 27 || X == 28 ||
                X == 29 || X == 30);

  // Mnemonic and modifiers.
  std::string S;
  std::string ModeBase = getModeBaseSuffix(Ext ? X : Op, W.Mode(), W.Base());
  if (Ext) {
    S = getLoadStoreExtMnemonic(X);
    if (Code3 && (X == 6 || X == 29) && !bit(Lo, 11))
      S += ".untyped";
    if (X == 34 || X == 35)
      return S;
    if (X == 32 || X == 33)
      S += G ? ".w " : ".r ";
    std::string Rck = bit(Hi, 8) ? ".rck" : "";
    if (X == 6)
      S += W.typeSuffix() + W.dimSuffix() + Rck + W.countSuffix() + ModeBase;
    else if (X == 29)
      S += W.typeSuffix() + W.dimSuffix() + W.countSuffix() + ModeBase;
    else if (X == 14 || X == 15)
      S += W.typeSuffix() + W.dimSuffix() + ModeBase;
    else if (isAtomic(X))
      S += W.typeSuffix() + W.dimSuffix() + Rck + ModeBase;
    else if (X == 30) {
      if (bit(Lo, 11))
        S += ".u";
      S += G ? "." + udec(field(Hi, 0, 8) + 1) : W.countSuffix();
      if (G)
        S += ".k";
      S += ModeBase;
    } else if (X == 36 || X == 37)
      S += W.typeSuffix();
  } else {
    bool AFlag = false;
    if (Op == 0)
      AFlag = bit(Lo, 22);
    else if (Op == 3)
      AFlag = G;
    else if (Op == 6 || Op == 29 || Op == 30 ||
             (Code2 && (Op == 27 || Op == 28)))
      AFlag = bit(Lo, 0);
    S = getLoadStoreMnemonicMk3(Op, field(Lo, 30, 2), AFlag, Gen);
    if (Atomic) {
      if (Op == 19 || Op == 20)
        S += bit(Lo, 23) ? ".rg" : ".ln";
      S += (Code3 && H) ? ".gen" : G ? ".g" : ".l";
    }
    std::string Rck = bit(Hi, 8) ? ".rck" : "";
    std::string CodeModeBase = Code3 ? ModeBase : "";
    switch (Op) {
    case 9:
      break;
    case 14:
    case 15:
      S += W.typeSuffix();
      if (Code2)
        S += W.dimSuffix();
      break;
    case 27:
      if (Code3) {
        static const char *const Modes[16] = {"",  ".xor",  ".up", ".down",
                                              "",  "",      ".rup", ".rdown"};
        static const char *const Widths[16] = {"", ".w4", ".w8"};
        const char *M = Modes[field(Hi, 13, 4)];
        const char *Wd = Widths[field(Hi, 9, 4)];
        S += std::string(M ? M : "") + (Wd ? Wd : "") + W.typeSuffix() + Rck;
      } else {
        S += W.typedSuffix() + W.dimCountSuffix(true) + W.typeSuffix() + Rck +
             W.countSuffix();
      }
      break;
    case 28:
      if (Code2)
        S += W.typedSuffix() + W.dimCountSuffix(true) + W.countSuffix();
      break;
    case 29:
      S += W.typeSuffix() + W.dimSuffix() + W.countSuffix() + CodeModeBase;
      break;
    case 6:
      S += W.typeSuffix() + W.dimSuffix() + Rck + W.countSuffix() +
           CodeModeBase;
      break;
    case 30:
      if (bit(Lo, 11))
        S += ".u";
      S += W.countSuffix() + CodeModeBase;
      break;
    default:
      S += W.typeSuffix(Code3 && Atomic && G);
      break;
    }
  }
  S += " ";

  // Destination.
  bool Running = T;
  if (Op != 9) {
    std::string Prefix = (Op == 14 || Op == 15 || Atomic || Ext)
                             ? std::string()
                             : getMemorySpaceMk3(Op, false, G, false, Gen);
    std::string D;
    uint32_t V13 = W.Dst13();
    if (bit(Hi, 8) && Op != 27 && Opq != 6) {
      if (Code3 && Op == 28) {
        D = "c[a1.x" + (V13 ? "+" + udec(V13) : std::string()) + "]";
      } else {
        bool Full = (X == 36 || X == 37) ? T : true;
        D = printRegisterMk3(Full, field(Hi, 11, 6), false) +
            printComponent(field(Hi, 9, 2));
        if (Op == 3 && G)
          D += "+" + scaledIndex(printRegisterMk3(Full, field(Hi, 2, 6),
                                                  false) +
                                     printComponent(field(Hi, 0, 2)),
                                 Type, field(Lo, 12, 2), field(Lo, 9, 2));
        else if (Op == 8)
          D += unsignedOffset(field(Hi, 0, 8));
        else
          D += signedOffset(V13);
      }
    } else if (E && X == 32) {
      uint32_t N = field(Hi, 2, 6);
      if (N == 62)
        D = "p0";
      else
        D = (inRange(N, 48, 55) ? "sr" : "r") + udec(N);
      D += printComponent(field(Hi, 0, 2));
    } else if (E && X == 33) {
      // pipc has no destination.
    } else if (E && Code3 && X == 30 && G) {
      D = "c[a1.x]";
    } else if (G && !Atomic) {
      D = udec(V13);
    } else if (Code3 && Op == 28) {
      D = "c[" + udec(V13) + "]";
    } else {
      bool Full = (Op == 29 || Op == 30) ? true : T;
      D = printRegisterMk3(Full, field(Hi, 2, 6), false) +
          printComponent(field(Hi, 0, 2));
    }
    S += memory(Prefix, D);
    if (X == 36 || X == 37)
      return S;
    if (!(E && X == 33))
      S += ", ";
  }

  // Source.
  if (E && (X == 32 || X == 33)) {
    S += printConstOrRegOperand(bit(Lo, 0), field(Lo, 3, 6), field(Lo, 1, 2));
  } else if (E && Code3 &&
             (X == 6 || X == 14 || X == 15 || X == 29 || X == 30)) {
  } else if (Code3 && Op == 27) {
    S += printLoadStoreOperandMk3(T, bit(Lo, 22), field(Lo, 3, 6),
                                  field(Lo, 1, 2), field(Lo, 1, 8));
  } else if (Op == 14 || Op == 15) {
  } else {
    std::string Prefix = getMemorySpaceMk3(Op, true, G, H, Gen);
    bool Bracket = !Quiet && !Prefix.empty();
    if (Bracket) {
      S += Prefix + "[";
      Running = true;
    }
    if ((bit(Lo, 0) || (Code2 && (Op == 6 || Op == 27 || Op == 30))) &&
        Op != 28 && Op != 29) {
      S += printLoadStoreOperandMk3(Running, Op == 0 ? 0 : bit(Lo, 22),
                                    field(Lo, 16, 6), field(Lo, 14, 2),
                                    field(Lo, 14, 8));
      if (Op == 0 && bit(Lo, 22))
        S += "+" + scaledIndex(printLoadStoreOperandMk3(Running, 0,
                                                        field(Lo, 3, 6),
                                                        field(Lo, 1, 2), 0),
                               Type, field(Lo, 12, 2), field(Lo, 9, 2));
      else if (Op == 6 || Op == 7 || Op == 27 || Op == 30)
        S += unsignedOffset(field(Lo, 1, 8));
      else
        S += signedOffset(field(Lo, 1, 13));
    } else if (bit(Lo, 22) && !Atomic) {
      if (!Quiet)
        S += udec(field(Lo, 1, 13));
    } else if (!Quiet) {
      bool Full = (Code2 && Op == 29) ? T : Running;
      S += printLoadStoreOperandMk3(Full, bit(Lo, 22), field(Lo, 3, 6),
                                    field(Lo, 1, 2), field(Lo, 1, 8));
      if (Code2 && Op == 29)
        Running = true;
    }
    if (Bracket)
      S += "]";
  }

  // Third operand.
  auto Third = [&](bool Full, uint32_t Kind, uint32_t ImmBits) {
    return printLoadStoreOperandMk3(Full, Kind, field(Lo, 26, 6),
                                    field(Lo, 24, 2),
                                    field(Lo, 24, ImmBits));
  };
  if (Code3 && Op == 27) {
    S += ", " + Third(T, bit(Lo, 23), 8);
  } else {
    bool None = false;
    if (!(Code3 && Op == 28))
      None = Opq == 14 || Opq == 15 ||
             ((Op == 19 || Op == 20) && !bit(Lo, 23));
    if (!None && E && X == 33) {
      None = true;
      Running = true;
    }
    if (!None) {
      if (!Quiet)
        S += ", ";
      bool Full = (E && (X == 32 || X == 33)) ? true : Running;
      if ((Op == 0 || Op == 3 || Op == 28) && !(E && X == 32)) {
        if (bit(Lo, 29))
          S += "(nSH)";
        S += Third(Full, bit(Lo, 23), 3);
      } else {
        S += Third(Full, (Op == 19 || Op == 20) ? 0 : bit(Lo, 23), 8);
      }
    }
  }

  // Fourth operand.
  if (Opq == 6 || Opq == 15 || Opq == 29 || Opq == 30 ||
      (Code2 && (Opq == 14 || Opq == 27 || Opq == 28))) {
    if (Opq != 14 && Opq != 15)
      S += ", ";
    // In code 2 the buffer forms keep a value or an offset in low bits 1-8:
    // bits 6-8 are no mode there.
    bool ModeBits = !Code2 || !(Opq == 6 || (Opq >= 27 && Opq <= 30));
    uint32_t Kind = ModeBits && isRegisterModeFourth(W.Mode()) ? 0 : H;
    S += printLoadStoreOperandMk3(Running, Kind, field(Hi, 11, 6),
                                  field(Hi, 9, 2), field(Hi, 9, 8));
  }
  return S;
}
