//===- IntrinsicTable.cpp - Definitions and name lookup ------------------===//
//
// Turns the catalogue rows into definitions on first use and answers name
// lookups. Lookup follows the matching rule of intrinsic names: an
// overloaded intrinsic matches its base name followed by "." and anything, a
// non-overloaded one only its exact name. No two overloaded base names are
// prefixes of each other at a dot, so at most one intrinsic matches. Lookup
// binary-searches two sorted name arrays and allocates nothing.
//
//===----------------------------------------------------------------------===//
#include "intrinsics/IntrinsicTable.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/IR/Function.h"

#include <algorithm>
#include <cctype>

using namespace llvm;

namespace vgpu {
namespace detail {
namespace {

struct Row {
  Intrinsic::Family Fam;
  const char *Name;
  const char *Result;
  const char *Params;
  const char *Overloads;
  unsigned char AttrSet;
  bool Convergent;
};

const Row Rows[] = {
#define VGPU_INTRINSIC(Fam, Enum, Name, Result, Params, Overloads, Set, Conv,  \
                       ...)                                                    \
  {Intrinsic::Family::Fam, Name, Result, Params, Overloads, Set, Conv != 0},
#include "intrinsics/IntrinsicCatalogue.def"
};
static_assert(sizeof(Rows) / sizeof(Rows[0]) == Intrinsic::NumVGPUIntrinsics,
              "catalogue rows and identifiers disagree");

// Parser of the type texts of a row. Rows are constant data checked by the
// tests, so a parse failure is an internal error.
class SpecParser {
public:
  SpecParser(StringRef Text, StringRef Row) : Text(Text.trim()), Row(Row) {}

  TypeSpec parseType() {
    TypeSpec T = parseBase();
    for (;;) {
      skipSpace();
      if (consume("*")) {
        T = pointer(std::move(T), 0);
      } else if (consume("addrspace(")) {
        unsigned AS = parseNumber();
        expect(")");
        skipSpace();
        expect("*");
        T = pointer(std::move(T), AS);
      } else {
        return T;
      }
    }
  }

  bool atEnd() {
    skipSpace();
    return Text.empty();
  }

  void expectEnd() {
    if (!atEnd())
      fail();
  }

  [[noreturn]] void fail() {
    std::string Msg = "malformed intrinsic definition of " + Row.str();
    VGPU_UNREACHABLE(Msg.c_str());
  }

private:
  static TypeSpec pointer(TypeSpec Elt, unsigned AS) {
    TypeSpec P;
    P.K = TypeSpec::Pointer;
    P.Num = AS;
    P.Elems.push_back(std::move(Elt));
    return P;
  }

  void skipSpace() { Text = Text.ltrim(); }
  bool consume(StringRef S) {
    skipSpace();
    return Text.consume_front(S);
  }
  void expect(StringRef S) {
    if (!consume(S))
      fail();
  }
  unsigned parseNumber() {
    skipSpace();
    unsigned N = 0;
    size_t I = 0;
    while (I < Text.size() && isdigit(static_cast<unsigned char>(Text[I])))
      N = N * 10 + (Text[I++] - '0');
    if (I == 0)
      fail();
    Text = Text.drop_front(I);
    return N;
  }

  TypeSpec parseBase() {
    TypeSpec T;
    skipSpace();
    if (consume("<")) {
      T.K = TypeSpec::Vector;
      T.Num = parseNumber();
      expect("x");
      T.Elems.push_back(parseType());
      expect(">");
      return T;
    }
    if (consume("{")) {
      T.K = TypeSpec::Struct;
      do
        T.Elems.push_back(parseType());
      while (consume(","));
      expect("}");
      return T;
    }
    static const struct {
      const char *Word;
      TypeSpec::Kind K;
    } Words[] = {{"void", TypeSpec::Void},
                 {"half", TypeSpec::Half},
                 {"float", TypeSpec::Float},
                 {"double", TypeSpec::Double},
                 {"metadata", TypeSpec::Metadata}};
    for (const auto &W : Words)
      if (consume(W.Word)) {
        T.K = W.K;
        return T;
      }
    if (consume("i")) {
      T.K = TypeSpec::Int;
      T.Num = parseNumber();
      return T;
    }
    if (consume("T")) {
      T.K = TypeSpec::Entry;
      T.Num = parseNumber();
      return T;
    }
    fail();
  }

  StringRef Text;
  StringRef Row;
};

// Splits at the commas (or semicolons) that are not inside <> or {}.
SmallVector<StringRef, 8> splitTop(StringRef S, char Sep) {
  SmallVector<StringRef, 8> Parts;
  int Depth = 0;
  size_t Start = 0;
  for (size_t I = 0; I < S.size(); ++I) {
    char C = S[I];
    if (C == '<' || C == '{')
      ++Depth;
    else if (C == '>' || C == '}')
      --Depth;
    else if (C == Sep && Depth == 0) {
      Parts.push_back(S.slice(Start, I).trim());
      Start = I + 1;
    }
  }
  if (!S.drop_front(Start).trim().empty())
    Parts.push_back(S.drop_front(Start).trim());
  return Parts;
}

void checkEntries(const TypeSpec &T, const IntrinsicDef &D, SpecParser &P) {
  if (T.K == TypeSpec::Entry && T.Num >= D.Overloads.size())
    P.fail();
  for (const TypeSpec &E : T.Elems)
    checkEntries(E, D, P);
}

IntrinsicDef buildDef(const Row &R) {
  IntrinsicDef D;
  D.Name = R.Name;
  D.Fam = R.Fam;
  D.AttrSet = R.AttrSet;
  D.Convergent = R.Convergent;

  for (StringRef O : splitTop(R.Overloads, ';')) {
    OverloadSlot S;
    StringRef Class = O, Default;
    std::tie(Class, Default) = O.split('=');
    Class = Class.trim();
    if (Class == "int")
      S.Class = OverloadClass::AnyInt;
    else if (Class == "float")
      S.Class = OverloadClass::AnyFloat;
    else if (Class == "vec")
      S.Class = OverloadClass::AnyVector;
    else if (Class == "ptr")
      S.Class = OverloadClass::AnyPtr;
    else
      SpecParser("", R.Name).fail();
    if (!Default.empty()) {
      SpecParser P(Default, R.Name);
      TypeSpec T = P.parseType();
      P.expectEnd();
      if (S.Class != OverloadClass::AnyPtr || T.K != TypeSpec::Pointer ||
          T.Num != 0)
        P.fail();
      S.HasDefault = true;
      S.DefaultPointee = std::move(T.Elems[0]);
    }
    D.Overloads.push_back(std::move(S));
  }
  for (unsigned I = 0; I < D.Overloads.size(); ++I)
    if (!D.Overloads[I].HasDefault)
      D.MinOverloads = I + 1;

  {
    SpecParser P(R.Result, R.Name);
    TypeSpec T = P.parseType();
    P.expectEnd();
    if (T.K == TypeSpec::Struct)
      D.Results = T.Elems;
    else if (T.K != TypeSpec::Void)
      D.Results.push_back(std::move(T));
  }
  for (StringRef Param : splitTop(R.Params, ',')) {
    if (Param == "...") {
      D.Variadic = true;
      continue;
    }
    if (D.Variadic)
      SpecParser("", R.Name).fail();
    SpecParser P(Param, R.Name);
    D.Params.push_back(P.parseType());
    P.expectEnd();
  }

  SpecParser Check("", R.Name);
  for (const TypeSpec &T : D.Results)
    checkEntries(T, D, Check);
  for (const TypeSpec &T : D.Params)
    checkEntries(T, D, Check);
  for (const OverloadSlot &S : D.Overloads)
    checkEntries(S.DefaultPointee, D, Check);
  return D;
}

struct Table {
  std::vector<IntrinsicDef> Defs;
  // Identifiers by name, split by match kind. Every name is defined once.
  llvm::StringMap<unsigned> Exact;
  llvm::StringMap<unsigned> Prefix;

  Table() {
    Defs.reserve(Intrinsic::NumVGPUIntrinsics);
    for (const Row &R : Rows)
      Defs.push_back(buildDef(R));
    for (unsigned I = 0; I < Defs.size(); ++I) {
      bool New = (Defs[I].overloaded() ? Prefix : Exact)
                     .try_emplace(Defs[I].Name, Intrinsic::FirstVGPUIntrinsic + I)
                     .second;
      VGPU_ASSERT(New, "intrinsic name defined twice");
      (void)New;
    }
  }

  static unsigned find(const llvm::StringMap<unsigned> &Map, StringRef Name) {
    auto It = Map.find(Name);
    return It == Map.end() ? 0 : It->second;
  }
};

const Table &table() {
  static const Table T;
  return T;
}

} // namespace

const IntrinsicDef *findDef(unsigned Id) {
  if (!Intrinsic::isVGPUIntrinsic(Id))
    return nullptr;
  return &table().Defs[Id - Intrinsic::FirstVGPUIntrinsic];
}

unsigned lookupOwnID(StringRef Name) {
  // "llvm." and a lower-case letter up to 'x' start every name of ours.
  if (Name.size() < 6 || !Name.starts_with("llvm.") || Name[5] < 'a' ||
      Name[5] > 'x')
    return 0;
  const Table &T = table();
  if (unsigned Id = T.find(T.Exact, Name))
    return Id;
  for (size_t Dot = Name.find('.', 6); Dot != StringRef::npos;
       Dot = Name.find('.', Dot + 1))
    if (unsigned Id = T.find(T.Prefix, Name.take_front(Dot)))
      return Id;
  return 0;
}

} // namespace detail

namespace Intrinsic {

OverloadType OverloadType::pointerTo(Type *Pointee, unsigned AddrSpace) {
  return OverloadType(PointerType::get(Pointee->getContext(), AddrSpace),
                      Pointee);
}

bool isVGPUIntrinsic(unsigned Id) {
  return Id >= FirstVGPUIntrinsic && Id < EndOfVGPUIntrinsics;
}

Family getFamily(unsigned Id) {
  const detail::IntrinsicDef *D = detail::findDef(Id);
  return D ? D->Fam : Family::LLVM;
}

IDRange getFamilyRange(Family F) {
  if (F == Family::LLVM)
    return {1, llvm::Intrinsic::num_intrinsics};
  IDRange R{0, 0};
  for (unsigned Id = FirstVGPUIntrinsic; Id < EndOfVGPUIntrinsics; ++Id) {
    if (detail::findDef(Id)->Fam != F)
      continue;
    if (!R.First)
      R.First = Id;
    R.End = Id + 1;
  }
  return R;
}

StringRef getBaseName(unsigned Id) {
  if (const detail::IntrinsicDef *D = detail::findDef(Id))
    return D->Name;
  if (Id == 0)
    return "not_intrinsic";
  if (Id < llvm::Intrinsic::num_intrinsics)
    return llvm::Intrinsic::getBaseName(static_cast<llvm::Intrinsic::ID>(Id));
  return "";
}

bool isOverloaded(unsigned Id) {
  if (const detail::IntrinsicDef *D = detail::findDef(Id))
    return D->overloaded();
  return Id && Id < llvm::Intrinsic::num_intrinsics &&
         llvm::Intrinsic::isOverloaded(static_cast<llvm::Intrinsic::ID>(Id));
}

unsigned getMinOverloadCount(unsigned Id) {
  const detail::IntrinsicDef *D = detail::findDef(Id);
  return D ? D->MinOverloads : 0;
}

unsigned getAttributeSet(unsigned Id) {
  const detail::IntrinsicDef *D = detail::findDef(Id);
  return D ? D->AttrSet : 0;
}

bool isConvergent(unsigned Id) {
  const detail::IntrinsicDef *D = detail::findDef(Id);
  return D && D->Convergent;
}

} // namespace Intrinsic

unsigned lookupIntrinsicID(const char *Name, size_t Len) {
  if (!Name || Len < 6)
    return 0;
  StringRef N(Name, Len);
  if (unsigned Id = detail::lookupOwnID(N))
    return Id;
  if (!N.starts_with("llvm."))
    return 0;
  return llvm::Function::lookupIntrinsicID(N);
}

} // namespace vgpu
