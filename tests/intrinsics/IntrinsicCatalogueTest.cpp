//===- IntrinsicCatalogueTest.cpp - Every catalogue row, declared ---------===//
//
// Walks every row of the catalogue: the identifier resolves to its name, the
// reference overload list mangles to the reference name and builds the
// reference type, one entry fewer traps, and the declaration carries the
// attributes of its set. Then the family blocks and their counts.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "intrinsics/VGPUIntrinsics.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include <gtest/gtest.h>

#include <map>

using namespace llvm;
namespace VI = vgpu::Intrinsic;

namespace {

struct CatalogueRow {
  VI::Family Fam;
  unsigned Id;
  const char *Name;
  const char *Overloads;
  unsigned Set;
  bool Convergent;
  const char *CanonList;
  const char *CanonName;
  const char *CanonType;
};

const CatalogueRow Rows[] = {
#define VGPU_INTRINSIC(Fam, Enum, Name, Result, Params, Overloads, Set, Conv,  \
                       CanonList, CanonName, CanonType)                        \
  {VI::Family::Fam, VI::Enum,  Name,      Overloads, Set,                      \
   Conv != 0,       CanonList, CanonName, CanonType},
#include "intrinsics/IntrinsicCatalogue.def"
};

// What each attribute set means for a declaration, written out on its own.
struct ExpectedSet {
  bool NoUnwind;
  const char *Memory;              // "none", "read" or "" (any)
  std::vector<unsigned> NoCapture; // parameter indices from 0
};
const std::map<unsigned, ExpectedSet> Sets = {
    {1, {true, "read", {}}},   {2, {true, "", {}}},
    {3, {true, "none", {}}},   {4, {true, "", {0}}},
    {6, {false, "", {}}},      {8, {true, "", {1}}},
    {9, {true, "", {0, 1}}},   {10, {true, "none", {0}}},
    {11, {true, "read", {0}}},
};

std::string typeString(Type *T) {
  std::string S;
  raw_string_ostream OS(S);
  T->print(OS);
  return S;
}

// One more than the last entry without a pointer fallback.
unsigned requiredEntries(StringRef Overloads) {
  SmallVector<StringRef, 8> Parts;
  if (!Overloads.empty())
    Overloads.split(Parts, ';');
  unsigned N = 0;
  for (unsigned I = 0; I < Parts.size(); ++I)
    if (!Parts[I].contains('='))
      N = I + 1;
  return N;
}

std::vector<VI::OverloadType> parseList(StringRef Text, Module &M) {
  std::vector<VI::OverloadType> List;
  if (Text.empty())
    return List;
  SmallVector<StringRef, 8> Parts;
  Text.split(Parts, ';');
  for (StringRef P : Parts) {
    SMDiagnostic Err;
    std::string Text0 = P.str(); // the parser reads up to a NUL
    Type *T = parseType(Text0, Err, M);
    EXPECT_NE(T, nullptr) << P.str();
    if (T && T->isPointerTy())
      List.push_back(VI::OverloadType(T, Type::getInt8Ty(M.getContext())));
    else
      List.push_back(VI::OverloadType(T));
  }
  return List;
}

TEST(IntrinsicCatalogue, EveryRowDeclaresAsDefined) {
  LLVMContext Ctx;
  Module M("catalogue", Ctx);
  for (const CatalogueRow &R : Rows) {
    SCOPED_TRACE(R.Name);
    StringRef Name(R.Name);
    bool Overloaded = *R.Overloads != 0;

    EXPECT_EQ(VI::getBaseName(R.Id), Name);
    EXPECT_EQ(VI::isOverloaded(R.Id), Overloaded);
    EXPECT_EQ(VI::getFamily(R.Id), R.Fam);
    EXPECT_EQ(VI::getAttributeSet(R.Id), R.Set);
    // Overloaded names need a suffix; exact names resolve alone.
    EXPECT_EQ(vgpu::lookupIntrinsicID(Name.data(), Name.size()),
              Overloaded ? 0u : R.Id);
    if (!Overloaded) {
      std::string Suffixed = Name.str() + ".i32";
      EXPECT_EQ(vgpu::lookupIntrinsicID(Suffixed.data(), Suffixed.size()), 0u);
    }

    std::vector<VI::OverloadType> List = parseList(R.CanonList, M);
    unsigned Required = requiredEntries(R.Overloads);
    EXPECT_EQ(VI::getMinOverloadCount(R.Id), Required);
    EXPECT_EQ(VI::getName(R.Id, List), R.CanonName);
    StringRef Canon(R.CanonName);
    EXPECT_EQ(vgpu::lookupIntrinsicID(Canon.data(), Canon.size()), R.Id);
    EXPECT_EQ(typeString(VI::getType(Ctx, R.Id, List)), R.CanonType);

    if (Required) {
      std::vector<VI::OverloadType> Short(List.begin(),
                                          List.begin() + (Required - 1));
      size_t Before = M.size();
      EXPECT_THROW(VI::getDeclaration(M, R.Id, Short), vgpu::FatalError);
      EXPECT_EQ(M.size(), Before);
    }

    Function *F = VI::getDeclaration(M, R.Id, List);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->getName(), R.CanonName);
    EXPECT_EQ(vgpu::getIntrinsicID(*F), R.Id);
    EXPECT_EQ(VI::getDeclaration(M, R.Id, List), F);

    const ExpectedSet &S = Sets.at(R.Set);
    EXPECT_EQ(F->hasFnAttribute(Attribute::NoUnwind), S.NoUnwind);
    MemoryEffects ME = F->getMemoryEffects();
    EXPECT_EQ(ME.doesNotAccessMemory(), StringRef(S.Memory) == "none");
    EXPECT_EQ(ME.onlyReadsMemory() && !ME.doesNotAccessMemory(),
              StringRef(S.Memory) == "read");
    EXPECT_EQ(F->hasFnAttribute(Attribute::WillReturn), *S.Memory != 0);
    EXPECT_EQ(F->hasFnAttribute(Attribute::Convergent), R.Convergent);
    for (unsigned P = 0; P < F->arg_size(); ++P) {
      bool Want = llvm::is_contained(S.NoCapture, P);
      EXPECT_EQ(F->hasParamAttribute(P, Attribute::NoCapture), Want)
          << "parameter " << P;
    }
  }
  std::string Errors;
  raw_string_ostream OS(Errors);
  EXPECT_FALSE(verifyModule(M, &OS)) << Errors;
}

// Bitcode refers to intrinsics by name: every instance must come back with
// its name, type and attributes, untouched by the reader's upgrades.
TEST(IntrinsicCatalogue, EveryRowSurvivesBitcode) {
  LLVMContext Ctx;
  Module M("catalogue", Ctx);
  for (const CatalogueRow &R : Rows)
    VI::getDeclaration(M, R.Id, parseList(R.CanonList, M));
  SmallVector<char, 0> Buffer;
  raw_svector_ostream OS(Buffer);
  WriteBitcodeToFile(M, OS);

  LLVMContext Ctx2;
  auto Read = parseBitcodeFile(
      MemoryBufferRef(StringRef(Buffer.data(), Buffer.size()), "catalogue"),
      Ctx2);
  ASSERT_TRUE(bool(Read));
  Module &M2 = **Read;
  EXPECT_FALSE(verifyModule(M2, &errs()));
  EXPECT_EQ(M2.size(), M.size());
  for (const CatalogueRow &R : Rows) {
    SCOPED_TRACE(R.CanonName);
    Function *F = M.getFunction(R.CanonName);
    Function *G = M2.getFunction(R.CanonName);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(typeString(G->getFunctionType()), R.CanonType);
    EXPECT_EQ(G->getAttributes().getFnAttrs().getAsString(),
              F->getAttributes().getFnAttrs().getAsString());
    for (unsigned P = 0; P < F->arg_size(); ++P)
      EXPECT_EQ(G->hasParamAttribute(P, Attribute::NoCapture),
                F->hasParamAttribute(P, Attribute::NoCapture));
    EXPECT_EQ(vgpu::getIntrinsicID(*G), R.Id);
  }
}

TEST(IntrinsicCatalogue, FamiliesAreContiguousBlocks) {
  struct FamilyCount {
    VI::Family Fam;
    const char *Prefix;
    unsigned Total, Overloaded;
  } Families[] = {
      {VI::Family::OpenCL, "llvm.opencl.", 102, 87},
      {VI::Family::Vorx, "llvm.vorx.", 43, 39},
      {VI::Family::VGPU, "llvm.vgpu.", 434, 357},
      {VI::Family::RS, "llvm.rs.", 3, 0},
      {VI::Family::Generic, "llvm.", 18, 14},
  };
  EXPECT_EQ(VI::NumVGPUIntrinsics, 600u);
  EXPECT_EQ(VI::FirstVGPUIntrinsic, unsigned(llvm::Intrinsic::num_intrinsics));
  unsigned Next = VI::FirstVGPUIntrinsic;
  for (const FamilyCount &FC : Families) {
    SCOPED_TRACE(FC.Prefix);
    VI::IDRange R = VI::getFamilyRange(FC.Fam);
    EXPECT_EQ(R.First, Next);
    EXPECT_EQ(R.size(), FC.Total);
    unsigned Overloaded = 0;
    StringRef Prev;
    for (unsigned Id = R.First; Id < R.End; ++Id) {
      EXPECT_EQ(VI::getFamily(Id), FC.Fam);
      StringRef Name = VI::getBaseName(Id);
      EXPECT_TRUE(Name.starts_with(FC.Prefix)) << Name.str();
      EXPECT_LT(Prev, Name); // sorted by bytes within a block
      Prev = Name;
      Overloaded += VI::isOverloaded(Id);
    }
    EXPECT_EQ(Overloaded, FC.Overloaded);
    Next = R.End;
  }
  EXPECT_EQ(Next, unsigned(VI::EndOfVGPUIntrinsics));
  EXPECT_EQ(VI::getBaseName(VI::getFamilyRange(VI::Family::Vorx).First),
            "llvm.vorx.atomic.dec");
  EXPECT_EQ(VI::getBaseName(VI::getFamilyRange(VI::Family::VGPU).First),
            "llvm.vgpu.Ldx");
  EXPECT_EQ(VI::getBaseName(VI::getFamilyRange(VI::Family::VGPU).End - 1),
            "llvm.vgpu.yield.return.jump");
  EXPECT_EQ(VI::getBaseName(VI::getFamilyRange(VI::Family::OpenCL).First),
            "llvm.opencl.get.enqueued.local.size");
}

TEST(IntrinsicCatalogue, AttributeSetCounts) {
  std::map<std::pair<VI::Family, unsigned>, unsigned> Count;
  for (const CatalogueRow &R : Rows)
    ++Count[{R.Fam, R.Set}];
  const struct {
    VI::Family Fam;
    unsigned Set, N;
  } Expected[] = {
      {VI::Family::OpenCL, 1, 65}, {VI::Family::OpenCL, 2, 27},
      {VI::Family::OpenCL, 3, 10}, {VI::Family::Vorx, 2, 7},
      {VI::Family::Vorx, 3, 36},   {VI::Family::RS, 2, 2},
      {VI::Family::RS, 3, 1},      {VI::Family::VGPU, 1, 5},
      {VI::Family::VGPU, 2, 157},  {VI::Family::VGPU, 3, 181},
      {VI::Family::VGPU, 4, 49},   {VI::Family::VGPU, 6, 1},
      {VI::Family::VGPU, 8, 4},    {VI::Family::VGPU, 9, 2},
      {VI::Family::VGPU, 10, 9},   {VI::Family::VGPU, 11, 26},
  };
  for (const auto &E : Expected)
    EXPECT_EQ((Count[{E.Fam, E.Set}]), E.N) << "set " << E.Set;
}

// Names of the four families are 13 to 45 bytes; no overloaded base name
// followed by a dot starts another name, so lookup is unambiguous.
TEST(IntrinsicCatalogue, NameShapes) {
  for (const CatalogueRow &R : Rows) {
    StringRef Name(R.Name);
    ASSERT_TRUE(Name.starts_with("llvm."));
    EXPECT_TRUE(Name[5] >= 'a' && Name[5] <= 'x') << R.Name;
    if (R.Fam != VI::Family::Generic) {
      EXPECT_GE(Name.size(), 13u) << R.Name;
      EXPECT_LE(Name.size(), 45u) << R.Name;
    }
    if (!*R.Overloads)
      continue;
    std::string Stem = Name.str() + ".";
    for (const CatalogueRow &Other : Rows)
      EXPECT_FALSE(StringRef(Other.Name).starts_with(Stem))
          << Other.Name << " starts with " << Stem;
  }
}

// The members of each register-group family form one identifier run, so a
// membership test is one range check.
TEST(IntrinsicCatalogue, RegisterGroupFamiliesAreRuns) {
  for (const char *Stem : {"llvm.vgpu.fcombine", "llvm.vgpu.icombine",
                           "llvm.vgpu.fcreate.map", "llvm.vgpu.icreate.map"}) {
    SCOPED_TRACE(Stem);
    unsigned Lo = ~0u, Hi = 0;
    for (unsigned N = 2; N <= 32; ++N) {
      std::string Name = std::string(Stem) + std::to_string(N) + ".f32";
      unsigned Id = vgpu::lookupIntrinsicID(Name.data(), Name.size());
      ASSERT_NE(Id, 0u) << Name;
      Lo = std::min(Lo, Id);
      Hi = std::max(Hi, Id);
    }
    EXPECT_EQ(Hi - Lo, 30u);
    for (const char *Missing : {"1.f32", "33.f32"}) {
      std::string Name = std::string(Stem) + Missing;
      EXPECT_EQ(vgpu::lookupIntrinsicID(Name.data(), Name.size()), 0u);
    }
  }
}

TEST(IntrinsicCatalogue, MixedCaseNames) {
  for (const char *Name :
       {"llvm.vgpu.Ldx.i32", "llvm.vgpu.Stx.i32", "llvm.vgpu.vec.Ldx.v2i32",
        "llvm.vgpu.vec.Stx.i1", "llvm.vgpu.calculateBlockInfo",
        "llvm.vgpu.resetAllGPRs", "llvm.vgpu.globalatomic.opt.WaveSizeMinusOne",
        "llvm.vgpu.globalatomic.opt.log2OfWaveSize"}) {
    std::string Lower = StringRef(Name).lower();
    EXPECT_NE(vgpu::lookupIntrinsicID(Name, strlen(Name)), 0u) << Name;
    EXPECT_EQ(vgpu::lookupIntrinsicID(Lower.data(), Lower.size()), 0u) << Lower;
  }
}

} // namespace
