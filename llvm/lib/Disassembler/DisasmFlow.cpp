//===- DisasmFlow.cpp - Flow-control, EFU and barrier instruction text ----===//

#include "llvm/lib/Disassembler/DisassemblerInternal.h"

using namespace vcc;
using namespace vcc::disasm;

std::string vcc::getFlowMnemonic(uint32_t Opcode) {
  static const char *const Names[12] = {"nop",  "br",   "jump",   "call",
                                        "ret",  "kill", "end",    "emit",
                                        "cut",  "chmask", "chsh", "flow_rev"};
  return Opcode < 12 ? Names[Opcode] : "";
}

std::string vcc::getFlowExtMnemonic(uint32_t Opcode, uint32_t Gen) {
  static const char *const Names[16] = {
      "bkt",  "stks", "stkr", "xset", "xclr", "getone", "dbg",   "",
      "shpe", "",     "",     "nps",  "npe",  "predt",  "predf", "prede"};
  if (Opcode == 7)
    return Gen < 3 ? "yield" : "shps";
  return Opcode < 16 ? Names[Opcode] : "";
}

std::string vcc::printPredicate(bool Negate, uint32_t Comp) {
  return std::string(Negate ? "!" : "") + "p0" + printComponent(Comp);
}

static std::string conditionSuffix(uint32_t C) {
  static const char *const Names[5] = {".ine", ".ini", ".dbz", ".ofl", ".ufl"};
  return C < 5 ? Names[C] : "";
}

// The signed target or immediate of a flow word: its width and sign bit
// follow the generation code.
static std::string flowImmediate(uint32_t Lo, uint32_t Gen) {
  unsigned Width = Gen == 1 ? 20 : Gen == 2 ? 32 : 16;
  uint32_t Mask = Width == 32 ? ~0u : ((1u << Width) - 1);
  if (bit(Lo, Width - 1))
    return "#-" + udec(((~Lo) & Mask) + 1);
  return "#" + dec(int32_t(Lo));
}

std::string vcc::printFlowInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  uint32_t Opcode = field(Hi, 23, 4), Kind = field(Hi, 5, 3);
  bool Ext = bit(Hi, 17);
  std::string S = Ext ? getFlowExtMnemonic(Opcode, Gen) : getFlowMnemonic(Opcode);
  if (isMk3(Gen)) {
    if (!Ext && Opcode == 1) {
      static const char *const Kinds[8] = {"br",   "brao", "braa", "brac",
                                           "bany", "ball", "brax", ""};
      S = Kinds[Kind];
      if (Kind == 3)
        S += "." + udec(field(Hi, 0, 5));
      else if (Kind == 6)
        S += conditionSuffix(field(Hi, 0, 5));
    } else if (Ext && (Opcode == 3 || Opcode == 4)) {
      S += conditionSuffix(field(Hi, 0, 5));
    }
  }
  S += " ";
  if (Ext) {
    if (Opcode == 0 || Opcode == 5 || Opcode == 7)
      S += flowImmediate(Lo, Gen);
    return S;
  }
  std::string Pred = printPredicate(bit(Hi, 20), field(Hi, 21, 2));
  switch (Opcode) {
  case 2:
  case 3:
    if (Opcode == 3 && field(Hi, 18, 2) == 1)
      return S + "PRCreg";
    return S + flowImmediate(Lo, Gen);
  case 1:
  case 5: {
    bool Br = Opcode == 1;
    if (isMk1(Gen)) {
      S += Pred;
      if (Br)
        S += ", " + flowImmediate(Lo, Gen);
      return S;
    }
    if (!isMk3(Gen))
      return Br ? S + flowImmediate(Lo, Gen) : S;
    if (Kind == 3 || Kind == 6)
      return Br ? S + flowImmediate(Lo, Gen) : S;
    S += Pred;
    std::string Pred2 = printPredicate(bit(Hi, 13), field(Hi, 14, 2));
    if (Br) {
      S += ", ";
      if (Kind == 1 || Kind == 2)
        S += Pred2 + ", ";
      return S + flowImmediate(Lo, Gen);
    }
    // A kill of kind 1 or 2 (never encoded) shows its second predicate.
    if (Kind == 1 || Kind == 2)
      S += ", " + Pred2;
    return S;
  }
  default:
    return S;
  }
}

std::string vcc::getEfuMnemonic(uint32_t Opcode) {
  static const char *const Names[12] = {"rcp",  "rsq", "log2",   "exp2",
                                        "sin",  "cos", "sqrt",   "sinpb2",
                                        "",     "rsqh", "log2h", "exp2h"};
  return Opcode < 12 ? Names[Opcode] : "";
}

std::string vcc::printEfuInstruction(uint32_t Lo, uint32_t Hi, uint32_t Gen) {
  uint32_t Opcode = field(Hi, 21, 6);
  std::string S;
  if (isMk1(Gen))
    S = Opcode <= 6 ? getEfuMnemonic(Opcode) : "";
  else if (isMk3(Gen))
    S = getEfuMnemonic(Opcode);
  S += " ";
  uint32_t Dst = field(Hi, 2, 6);
  if (Dst == 62)
    S += "p0";
  else
    S += (bit(Hi, 20) != bit(Hi, 14) ? "r" : "hr") + udec(Dst);
  S += printComponent(field(Hi, 0, 2)) + ", ";
  static const char *const Mods[4] = {"", "(neg)", "(abs)", "(absneg)"};
  S += Mods[field(Lo, 14, 2)];
  if (bit(Hi, 11))
    S += "(r)";
  bool Full = bit(Hi, 20);
  uint32_t Kind = field(Lo, 12, 2), Num = field(Lo, 2, 10),
           Comp = field(Lo, 0, 2), Field = field(Lo, 0, 12);
  if (isMk1(Gen))
    S += printAlu2SourceMk1(Full, Kind, Num, Comp, Field);
  else if (isMk3(Gen))
    S += printAlu2SourceMk3(Full, Kind, Num, Comp, Field);
  return S;
}

std::string vcc::getBarrierQualifier(uint32_t Kind, uint32_t Value) {
  switch (Kind) {
  case 1: {
    static const char *const Access[4] = {"", ".r", ".w", ".r.w"};
    return Access[Value & 3];
  }
  case 2:
    return Value == 0 ? ".s" : Value == 1 ? ".l" : "";
  case 4:
  case 5:
  case 6:
    return Value == 0 ? ".shr" : Value == 1 ? ".all" : "";
  default:
    return std::string();
  }
}

std::string vcc::printBarrierInstruction(uint32_t, uint32_t Hi, uint32_t Gen) {
  static const char *const Names[16] = {"bar",   "fence", "sleep", "icinv",
                                        "dccln", "dcinv", "dcflu"};
  static const char *const Scopes[4] = {"", ".l", ".g", ".g.l"};
  uint32_t Opcode = field(Hi, 23, 4), Qual = field(Hi, 19, 2),
           Scope = field(Hi, 21, 2), Target = field(Hi, 17, 2);
  const char *Name = Names[Opcode] ? Names[Opcode] : "";
  std::string S;
  if (isMk1(Gen)) {
    S = Opcode == 3 ? "" : Name;
    S += Scopes[Scope];
    if (Opcode == 1)
      S += getBarrierQualifier(1, Qual);
    return S;
  }
  if (!isMk3(Gen))
    return S;
  S = Name;
  if (Opcode == 0 || Opcode == 1)
    S += Scopes[Scope];
  if (Opcode == 1 && Scope == 2)
    S += Target == 0 ? ".soc" : Target == 1 ? ".gpu" : "";
  if (Opcode == 1 || Opcode == 2 || (Opcode >= 4 && Opcode <= 6))
    S += getBarrierQualifier(Opcode, Qual);
  return S;
}
