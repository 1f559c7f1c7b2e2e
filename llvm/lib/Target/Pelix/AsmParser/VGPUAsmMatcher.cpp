//===- VGPUAsmMatcher.cpp - Match table of the GPU assembly ---------------===//

#include "VGPUAsmMatcher.h"

#include "MCTargetDesc/VGPUInstPrinter.h"
#include "MCTargetDesc/VGPUMCTargetDesc.h"
#include "VGPUInstrInfo.h"
#include "VGPUOpcodeDefRows.h"
#include "VGPUTargetDesc.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/MC/MCRegisterInfo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

using namespace llvm;
using namespace llvm::VGPUAsm;

namespace {

struct RegClassName {
  const char *Name;
  unsigned Class;
  unsigned Id;
};
const RegClassName RegClasses[] = {
    {"ImageReadRC", 70, VGPU::ImageReadRCRegClassID},
    {"FullFRC", 71, VGPU::FullFRCRegClassID},
    {"FullRC", 72, VGPU::FullRCRegClassID},
    {"HalfFRC", 73, VGPU::HalfFRCRegClassID},
    {"HalfRC", 74, VGPU::HalfRCRegClassID},
    {"ByteRC", 74, VGPU::HalfRCRegClassID},
    {"UAVRC", 75, VGPU::UAVRCRegClassID},
    {"HUGPRC", 76, VGPU::HUGPRCRegClassID},
    {"SGPRC", 77, VGPU::SGPRCRegClassID},
    {"SamplerRC", 78, VGPU::SamplerRCRegClassID},
    {"UGPRC", 79, VGPU::UGPRCRegClassID},
    {"HWRC", 80, VGPU::HWRCRegClassID},
    {"HalfCC", 81, VGPU::HalfCCRegClassID},
    {"PredRC", 82, VGPU::PredRCRegClassID},
    {"FullCC", 83, VGPU::FullCCRegClassID},
    {"ImageWriteRC", 84, VGPU::ImageWriteRCRegClassID},
};

const MCRegisterInfo &mcRegInfo() {
  static MCRegisterInfo MRI;
  static std::once_flag Once;
  std::call_once(Once, [] { initVGPUMCRegisterInfo(&MRI); });
  return MRI;
}

const VGPUOpcodeDefRow *defRowOf(const char *Name) {
  return findVGPUOpcodeDefRow(Name);
}

// The operand kinds of a row: Outs then Ins, without variable_ops.
std::vector<std::string> operandKinds(const VGPUOpcodeDefRow &R) {
  std::vector<std::string> K;
  for (const char *List : {R.Outs, R.Ins}) {
    SmallVector<StringRef, 16> Parts;
    StringRef(List).split(Parts, ' ', -1, false);
    for (StringRef P : Parts)
      if (P != "variable_ops")
        K.push_back(P.str());
  }
  return K;
}

unsigned classOfKind(const std::string &Kind) {
  if (Kind == "MemFullRC" || Kind == "MemImm")
    return ClassAddress;
  for (const RegClassName &C : RegClasses)
    if (Kind == C.Name)
      return C.Class;
  return ClassImmediate;
}

// One element of a tokenized template.
struct Element {
  bool IsToken;
  std::string Text;  // token text
  unsigned Class;    // operand class (not for tokens)
  unsigned Operand;  // machine operand (not for tokens)
};

// Splits a template like the assembly-matcher generator: white space and ","
// separate, "[" and "]" stand alone, "." begins a new token, and operand
// references ($n, $n+, cc($n), dim($n), $Tn) end the token before them. The
// "." before a condition or a type pair belongs to that operand.
std::vector<Element> tokenize(StringRef T,
                              const std::vector<std::string> &Kinds) {
  std::vector<Element> Out;
  std::string Cur;
  auto flush = [&] {
    if (!Cur.empty())
      Out.push_back({true, Cur, 0, 0});
    Cur.clear();
  };
  auto readNumber = [&](size_t &I) {
    unsigned N = 0;
    while (I < T.size() && T[I] >= '0' && T[I] <= '9')
      N = N * 10 + unsigned(T[I++] - '0');
    return N;
  };
  // An address operand has no textual form inside brackets; elsewhere the
  // first operand of an address reads as its register or immediate.
  bool InBrackets = false;
  auto kindClass = [&](unsigned N) {
    if (N >= Kinds.size())
      return unsigned(ClassImmediate);
    unsigned C = classOfKind(Kinds[N]);
    if (C == ClassAddress && !InBrackets)
      C = Kinds[N] == "MemFullRC" ? unsigned(ClassFullRC)
                                  : unsigned(ClassImmediate);
    return C;
  };
  for (size_t I = 0; I < T.size();) {
    char C = T[I];
    StringRef Rest = T.substr(I);
    bool Cond = Rest.starts_with("cc($"), Dim = Rest.starts_with("dim($");
    if (Cond || Dim) {
      if (Cond && Cur == ".")
        Cur.clear();
      flush();
      I += Cond ? 4 : 5;
      unsigned N = readNumber(I);
      if (I < T.size() && T[I] == ')')
        ++I;
      Out.push_back({false, "", Cond ? ClassCondition : ClassRegAddress, N});
      continue;
    }
    if (C == '$' && I + 1 < T.size() && (isdigit(T[I + 1]) || T[I + 1] == 'T')) {
      bool Pair = T[I + 1] == 'T';
      if (Pair && Cur == ".")
        Cur.clear();
      flush();
      I += Pair ? 2 : 1;
      unsigned N = readNumber(I);
      unsigned Class = Pair ? ClassTypePair : kindClass(N);
      if (!Pair && I < T.size() && T[I] == '+') {
        ++I;
        Class = ClassAddress;
      }
      Out.push_back({false, "", Class, N});
      continue;
    }
    if (C == ' ' || C == '\t' || C == ',') {
      flush();
      ++I;
      continue;
    }
    if (C == '[' || C == ']') {
      flush();
      InBrackets = C == '[';
      Out.push_back({true, std::string(1, C), 0, 0});
      ++I;
      continue;
    }
    if (C == '.')
      flush();
    Cur += C;
    ++I;
  }
  flush();
  return Out;
}

struct Tables {
  std::vector<MatchRow> Rows;
  std::vector<CustomRow> Custom;
  std::vector<std::string> TokenTexts;
};

const Tables &tables() {
  static Tables T;
  static std::once_flag Once;
  std::call_once(Once, [] {
    std::set<std::string> TokenSet;
    struct Pending {
      MatchRow Row;
      std::vector<Element> Elems;
    };
    std::vector<Pending> All;
    for (unsigned Opc = 0; Opc != unsigned(VGPU::INSTRUCTION_LIST_END); ++Opc) {
      if (!VGPUInstrInfo::isTargetOpcode(Opc))
        continue;
      StringRef Tmpl = VGPUInstPrinter::getPrintTemplate(Opc);
      const VGPUOpcodeDefRow *Def = defRowOf(VGPUInstrInfo::getOpcodeName(Opc));
      if (Tmpl.empty() || !Def)
        continue;
      std::vector<std::string> Kinds = operandKinds(*Def);
      std::vector<Element> E = tokenize(Tmpl, Kinds);
      Pending P;
      P.Row.Opcode = Opc;
      // The head is the first token unless the text opens with "." or an
      // operand (the mnemonic is then empty).
      size_t First = 0;
      if (!E.empty() && E[0].IsToken && E[0].Text[0] != '.') {
        P.Row.Mnemonic = E[0].Text;
        First = 1;
      }
      P.Elems.assign(E.begin() + First, E.end());
      All.push_back(std::move(P));
      for (const Element &X : E)
        if (X.IsToken)
          TokenSet.insert(X.Text);
      (void)Kinds;
    }
    // Token classes in byte order, mnemonic heads excluded unless used as
    // tokens after the head.
    std::set<std::string> Used;
    for (const Pending &P : All)
      for (const Element &X : P.Elems)
        if (X.IsToken)
          Used.insert(X.Text);
    T.TokenTexts.assign(Used.begin(), Used.end());
    auto tokenClass = [&](const std::string &Text) {
      auto It = std::lower_bound(T.TokenTexts.begin(), T.TokenTexts.end(), Text);
      return unsigned(It - T.TokenTexts.begin()) + FirstTokenClass;
    };
    std::stable_sort(All.begin(), All.end(),
                     [](const Pending &A, const Pending &B) {
                       return A.Row.Mnemonic < B.Row.Mnemonic;
                     });
    for (Pending &P : All) {
      MatchRow &R = P.Row;
      const VGPUOpcodeDefRow *Def = defRowOf(VGPUInstrInfo::getOpcodeName(R.Opcode));
      std::vector<std::string> Kinds = operandKinds(*Def);
      R.Recipe.assign(Kinds.size(), -1);
      R.FlagsOperand = -1;
      for (unsigned K = Kinds.size(); K-- > 0;)
        if (Kinds[K] == "i64imm") {
          R.FlagsOperand = int(K);
          break;
        }
      for (unsigned K = 0; K != P.Elems.size(); ++K) {
        const Element &X = P.Elems[K];
        if (X.IsToken) {
          R.Classes.push_back(uint8_t(tokenClass(X.Text)));
          R.Tokens.push_back(X.Text);
          continue;
        }
        R.Classes.push_back(uint8_t(X.Class));
        R.Tokens.push_back("");
        if (X.Class == ClassAddress || X.Class == ClassRegAddress)
          continue;
        if (X.Operand < R.Recipe.size() && R.Recipe[X.Operand] < 0)
          R.Recipe[X.Operand] = int(K + 1);
      }
      T.Rows.push_back(R);
    }
    // Custom-operand rows: one per row and custom class it uses.
    for (const MatchRow &R : T.Rows)
      for (uint8_t C : {uint8_t(ClassCondition), uint8_t(ClassTypePair),
                        uint8_t(ClassRegAddress), uint8_t(ClassAddress)}) {
        uint32_t Mask = 0;
        for (unsigned K = 0; K != R.Classes.size() && K < 32; ++K)
          if (R.Classes[K] == C)
            Mask |= 1u << K;
        if (Mask)
          T.Custom.push_back({R.Mnemonic, Mask, C});
      }
    // Reachable rows: the parser makes tokens only from mnemonic suffixes
    // (text beginning with "."), the address classes refuse every input, and
    // a position marked for them under the mnemonic fails.
    std::map<std::string, uint32_t> Refused;
    for (const CustomRow &C : T.Custom)
      if (C.Class == ClassRegAddress || C.Class == ClassAddress)
        Refused[C.Mnemonic] |= C.Positions;
    for (MatchRow &R : T.Rows) {
      bool Ok = R.Classes.size() <= 16;
      bool SeenOperand = false;
      uint32_t Marked = Refused.count(R.Mnemonic) ? Refused[R.Mnemonic] : 0;
      for (unsigned K = 0; Ok && K != R.Classes.size(); ++K) {
        unsigned C = R.Classes[K];
        if (C < FirstRegClass) {
          Ok = !SeenOperand && R.Tokens[K][0] == '.';
        } else {
          SeenOperand = true;
          Ok = C != ClassRegAddress && C != ClassAddress;
        }
        if (K < 32 && (Marked >> K) & 1)
          Ok = false;
      }
      R.Reachable = Ok;
    }
  });
  return T;
}

} // namespace

const std::vector<MatchRow> &VGPUAsm::getMatchTable() { return tables().Rows; }
const std::vector<CustomRow> &VGPUAsm::getCustomOperandTable() {
  return tables().Custom;
}
const std::vector<std::string> &VGPUAsm::getTokenClassTexts() {
  return tables().TokenTexts;
}

void VGPUAsm::findMnemonicRows(const std::string &Mnemonic, unsigned &First,
                               unsigned &Last) {
  const auto &Rows = getMatchTable();
  auto Lo = std::lower_bound(Rows.begin(), Rows.end(), Mnemonic,
                             [](const MatchRow &R, const std::string &M) {
                               return R.Mnemonic < M;
                             });
  auto Hi = std::upper_bound(Lo, Rows.end(), Mnemonic,
                             [](const std::string &M, const MatchRow &R) {
                               return M < R.Mnemonic;
                             });
  First = unsigned(Lo - Rows.begin());
  Last = unsigned(Hi - Rows.begin());
}

bool VGPUAsm::registerPassesClass(uint32_t Reg, unsigned Class) {
  if (Reg >= 0x20000000 && Reg <= 0x2FFFFFFF)
    return Class == ClassFullFRC || Class == ClassFullRC;
  if (Reg >= 0x30000000 && Reg <= 0x3FFFFFFF)
    return Class == ClassHalfFRC || Class == ClassHalfRC;
  if (Reg == 0 || Reg > 733)
    return false;
  for (const RegClassName &C : RegClasses)
    if (C.Class == Class)
      return mcRegInfo().getRegClass(C.Id).contains(Reg);
  return false;
}

unsigned VGPUAsm::getRegisterOwnClass(uint32_t Reg) {
  for (unsigned C = FirstRegClass; C <= LastRegClass; ++C)
    if (registerPassesClass(Reg, C))
      return C;
  return 0;
}
