//===- ReferenceBuiltInsTest.cpp - Built-in functions against the reference ==//
//
// Compares the built-in function signatures of each ESSL version and stage
// with those the Khronos reference front end lists
// (glslangValidator --dump-builtin-symbols): every signature it lists must
// resolve in ours, and every overload of the families and stage functions we
// declare must be one it lists, except for the listed intended differences.
// Skipped when the tool is not installed or cannot dump its symbols.
//
//===----------------------------------------------------------------------===//
#include "FrontEndContextFixture.h"

#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "llvm/ADT/StringExtras.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string run(const std::string &Cmd) {
  std::string Out;
  FILE *P = popen(Cmd.c_str(), "r");
  if (!P)
    return Out;
  char Buf[4096];
  size_t N;
  while ((N = fread(Buf, 1, sizeof(Buf), P)) > 0)
    Out.append(Buf, N);
  pclose(P);
  return Out;
}

bool referenceCanDump() {
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
    return false;
  return run("glslangValidator --help 2>&1").find("--dump-builtin-symbols") !=
         std::string::npos;
}

struct Config {
  uint32_t Version;
  uint32_t Language; // 0 vertex, 1 fragment, 2 geometry, 3 tess control,
                     // 4 tess evaluation, 5 compute
  const char *Suffix;
};

const Config Configs[] = {
    {100, 0, "vert"}, {100, 1, "frag"}, {300, 0, "vert"}, {300, 1, "frag"},
    {310, 0, "vert"}, {310, 1, "frag"}, {310, 5, "comp"}, {320, 0, "vert"},
    {320, 1, "frag"}, {320, 2, "geom"}, {320, 3, "tesc"}, {320, 4, "tese"},
    {320, 5, "comp"},
};

// One signature of the reference's dump.
struct RefFunction {
  std::string Name;
  std::vector<std::string> Params; // type texts
  std::string Extensions;          // the "<...>" tag, if any
  std::string Line;
};

std::vector<RefFunction> dumpReferenceFunctions(const Config &C) {
  char Dir[] = "/tmp/vglc-refbuiltins-XXXXXX";
  std::vector<RefFunction> R;
  if (!mkdtemp(Dir))
    return R;
  std::string Path = std::string(Dir) + "/s." + C.Suffix;
  {
    std::ofstream S(Path);
    if (C.Version == 100)
      S << "#version 100\n";
    else
      S << "#version " << C.Version << " es\n";
    S << "void main() {}\n";
  }
  std::string Out =
      run("glslangValidator --dump-builtin-symbols " + Path + " 2>&1");
  std::remove(Path.c_str());
  rmdir(Dir);

  std::istringstream In(Out);
  std::string Line;
  while (std::getline(In, Line)) {
    size_t Colon = Line.find(":  global ");
    size_t Open = Line.find('(');
    size_t Close = Line.rfind(')');
    if (Colon == std::string::npos || Open == std::string::npos ||
        Close == std::string::npos || Close < Open)
      continue;
    RefFunction F;
    F.Name = Line.substr(0, Colon);
    if (F.Name.find(' ') != std::string::npos)
      continue;
    F.Line = Line;
    std::string Args = Line.substr(Open + 1, Close - Open - 1);
    size_t Tag = Line.find('<', Close);
    if (Tag != std::string::npos)
      F.Extensions = Line.substr(Tag);
    // Struct results or parameters hold their own parentheses and commas.
    if (Args.find('{') != std::string::npos)
      continue;
    llvm::SmallVector<llvm::StringRef, 8> Parts;
    llvm::StringRef(Args).split(Parts, ',');
    for (llvm::StringRef P : Parts) {
      P = P.trim();
      if (!P.empty())
        F.Params.push_back(P.str());
    }
    R.push_back(F);
  }
  return R;
}

// The dump of a configuration, made once per test program.
const std::vector<RefFunction> &referenceFunctions(const Config &C) {
  static std::map<std::string, std::vector<RefFunction>> Cache;
  std::string Key = std::to_string(C.Version) + C.Suffix;
  auto It = Cache.find(Key);
  if (It == Cache.end())
    It = Cache.emplace(Key, dumpReferenceFunctions(C)).first;
  return It->second;
}

// Our basic type of a reference type name; 0 when we have none.
uint32_t basicOfName(llvm::StringRef Name) {
  static std::map<std::string, uint32_t> Map = [] {
    std::map<std::string, uint32_t> M;
    for (uint32_t B = 1; B < EbtNumNamed; ++B)
      if (const char *N = getBasicTypeName(B))
        M[N] = B;
    M["samplerBuffer"] = EbtSamplerBuffer;
    M["isamplerBuffer"] = EbtISamplerBuffer;
    M["usamplerBuffer"] = EbtUSamplerBuffer;
    M["atomic_uint"] = EbtAtomicUint;
    M.erase("atomicUint");
    M.erase("structure");
    M.erase("uniform buffer");
    M.erase("buffer");
    return M;
  }();
  auto It = Map.find(Name.str());
  return It == Map.end() ? 0 : It->second;
}

// The mangling code of a reference parameter type, or "" when the type has
// no counterpart here (64-bit, 16-bit and 8-bit types, doubles, structs).
std::string mangledParam(const std::string &Text) {
  llvm::SmallVector<llvm::StringRef, 8> W;
  llvm::StringRef(Text).split(W, ' ', -1, false);
  static const std::set<std::string> Skip = {"in",
                                             "out",
                                             "inout",
                                             "const",
                                             "coherent",
                                             "volatile",
                                             "restrict",
                                             "readonly",
                                             "writeonly",
                                             "lowp",
                                             "mediump",
                                             "highp",
                                             "global",
                                             "temp",
                                             "nonuniform",
                                             "devicecoherent",
                                             "queuefamilycoherent",
                                             "workgroupcoherent",
                                             "subgroupcoherent",
                                             "nonprivate"};
  size_t I = 0;
  auto skipWords = [&] {
    while (I < W.size() && Skip.count(W[I].str()))
      ++I;
  };
  skipWords();
  int ArraySize = 0;
  if (I + 2 < W.size() && W[I].ends_with("-element") && W[I + 1] == "array" &&
      W[I + 2] == "of") {
    if (W[I].drop_back(8).getAsInteger(10, ArraySize))
      return "";
    I += 3;
  }
  skipWords();
  int Size = 1, Rows = 1;
  bool Matrix = false;
  if (I + 3 < W.size() && W[I].ends_with("-component") &&
      W[I + 1] == "vector") {
    if (W[I].drop_back(10).getAsInteger(10, Size))
      return "";
    I += 3;
  } else if (I + 3 < W.size() && W[I + 1] == "matrix" && W[I].size() == 3 &&
             W[I][1] == 'X') {
    Matrix = true;
    Size = W[I][0] - '0';
    Rows = W[I][2] - '0';
    I += 3;
  }
  if (I >= W.size())
    return "";
  uint32_t B = basicOfName(W[I]);
  if (!B)
    return "";
  TSlType T(B, EvqIn, Size, Matrix, ArraySize > 0, Rows);
  if (ArraySize > 0)
    T.setArraySize(ArraySize);
  return T.getMangledName().c_str();
}

bool extensionKnown(llvm::StringRef Tag) {
  // An empty tag or one naming only extensions of our table.
  llvm::SmallVector<llvm::StringRef, 4> Names;
  Tag.trim("<> ").split(Names, ',', -1, false);
  for (llvm::StringRef N : Names) {
    N = N.trim();
    bool Found = false;
    for (const TExtensionInfo &E : extensionTable)
      Found |= N == E.name;
    if (!Found)
      return false;
  }
  return true;
}

bool isMemoryScopeForm(const RefFunction &F) {
  llvm::StringRef N = F.Name;
  if (N == "memoryBarrier" || N == "barrier")
    return !F.Params.empty();
  if (N == "atomicLoad" || N == "atomicStore" || N == "imageAtomicLoad" ||
      N == "imageAtomicStore")
    return true;
  if (!N.starts_with("atomic") && !N.starts_with("imageAtomic"))
    return false;
  if (N.starts_with("atomicCounter"))
    return false;
  size_t Plain = N.starts_with("image") ? 3 : 2;
  if (N.ends_with("CompSwap"))
    Plain += 1;
  // Image atomics of multisample images take the sample index too.
  if (N.starts_with("image") && !F.Params.empty() &&
      llvm::StringRef(F.Params[0]).contains("MS"))
    Plain += 1;
  return F.Params.size() > Plain;
}

// Signatures the reference lists that we leave out on purpose:
// - functions of extensions we do not have (tagged with an extension outside
//   our table, or named like none of our built-ins: subgroup, 64-bit and
//   integer-function extensions);
// - the memory-scope forms of barriers and atomics (Vulkan memory model);
// - integer and boolean mix before ESSL 3.10;
// - the ESSL 3.x texture families in ESSL 1.00 shaders (the reference lists
//   those of the YUV sampler there);
// - textureGrad on samplerCubeArrayShadow and textureOffset on
//   sampler2DArrayShadow, which our texture families do not have.
bool intendedMissing(TSlSymbolTable &T, const RefFunction &F, const Config &C) {
  llvm::StringRef N = F.Name;
  if (!extensionKnown(F.Extensions))
    return true;
  bool OurName = declareBuiltInFunctionByName(T, N, true);
  for (size_t L = 0; L < T.getLevelCount() && !OurName; ++L)
    for (const auto &E : *T.getLevel(L))
      OurName |= E.second && E.second->getPlainName() == N;
  if (!OurName)
    return true;
  if (isMemoryScopeForm(F))
    return true;
  if (N == "mix" && C.Version < 310 &&
      !llvm::StringRef(F.Params[0]).contains("float"))
    return true;
  if (C.Version < 300 && N.starts_with("texelFetch"))
    return true;
  if (C.Version < 300 && (N == "texture" || N == "textureProj" ||
                          N == "textureSize" || N == "textureLod"))
    return true;
  std::string First = F.Params.empty() ? "" : F.Params[0];
  if (N == "textureGrad" &&
      llvm::StringRef(First).ends_with("samplerCubeArrayShadow"))
    return true;
  if (N == "textureOffset" &&
      llvm::StringRef(First).ends_with("sampler2DArrayShadow"))
    return true;
  return false;
}

// Our mangled name of a reference signature; "" when a parameter type has
// no counterpart here.
std::string mangledName(const RefFunction &F) {
  std::string Mangled = F.Name + ".";
  for (size_t I = 0; I < F.Params.size(); ++I) {
    std::string Code = mangledParam(F.Params[I]);
    if (Code.empty())
      return "";
    Mangled += (I ? "." : "") + Code;
  }
  return Mangled;
}

// Overloads of ours that the reference does not list, on purpose:
// - the one-dimensional sampler kinds and the image1D, image1DArray and
//   image2DRect images, which ESSL has no type names for;
// - the vendor block-matching functions and the YUV sampler's gather;
// - the refZ forms of the gather-offset functions on non-shadow samplers and
//   their forms without refZ on shadow samplers, and texture on
//   samplerCubeArrayShadow without the trailing float;
// - the multisample images, which ESSL has no type names for;
// - the bias forms and barrier outside the fragment (bias) and the compute
//   and tessellation-control stages (barrier): ours are declared in every
//   stage, the call checks restrict them.
bool intendedExtra(const TSlFunction &F, const Config &C) {
  llvm::StringRef N = F.getPlainName();
  if (N.starts_with("blockMatch") || N == "calcBlockInfo")
    return true;
  if (N == "barrier")
    return C.Language != 3 && C.Language != 5;
  if (F.getParamCount() == 0)
    return false;
  auto paramName = [&](size_t I) {
    const TSlParameter &P = F.getParameters()[I];
    return llvm::StringRef(P.name, P.nameLength);
  };
  if (C.Language != 1 && paramName(F.getParamCount() - 1) == "bias")
    return true;
  uint32_t First = F.getParameters()[0].type->getBasicType();
  bool Shadow = First == EbtSampler2DShadow || First == EbtSampler2DArrayShadow;
  if (N.starts_with("textureGatherOffset") && Shadow && paramName(2) != "refZ")
    return true;
  if (N == "texture" && First == EbtSamplerCubeArrayShadow &&
      F.getParamCount() == 2)
    return true;
  if (First >= EbtImage2DMS && First <= EbtImage2DMSArray)
    return true;
  switch (First) {
  case EbtIImage2DMS:
  case EbtIImage2DMSArray:
  case EbtUImage2DMS:
  case EbtUImage2DMSArray:
    return true;
  default:
    break;
  }
  if (First >= EbtSampler1D && First <= EbtUSampler1DArray)
    return true;
  switch (First) {
  case EbtImage1D:
  case EbtIImage1D:
  case EbtUImage1D:
  case EbtImage1DArray:
  case EbtIImage1DArray:
  case EbtUImage1DArray:
  case EbtImage2DRect:
  case EbtIImage2DRect:
  case EbtUImage2DRect:
    return true;
  default:
    break;
  }
  if (N == "textureGather" && First == EbtSamplerExternal2DY2YEXT)
    return true;
  if (N.starts_with("textureGatherOffset") && F.getParamCount() >= 3 &&
      llvm::StringRef(F.getParameters()[2].name,
                      F.getParameters()[2].nameLength) == "refZ")
    return true;
  return false;
}

class ReferenceBuiltInsTest : public FrontEndContextTest {
protected:
  // A table with the eager declarations a compile of the configuration
  // makes before the parse.
  std::unique_ptr<TSlSymbolTable> makeTable(const Config &C) {
    auto T = std::make_unique<TSlSymbolTable>();
    T->push();
    T->setVersion(C.Version);
    T->setEssl3(C.Version >= 300);
    T->setLanguage(C.Language);
    if (C.Version < 300) {
      if (C.Language == 0)
        InitializeTexture100Vertex(*T);
      else
        InitializeTexture100Fragment(*T, false);
      return T;
    }
    InitializeAtomicCounters(*T);
    if (C.Language == 2)
      InitializeGeometryBuiltIns(*T);
    if (C.Language == 3)
      InitializeBarrier(*T);
    if (C.Language == 1)
      InitializeDerivatives(*T);
    InitializeMemoryBarriers(*T, C.Language);
    InitializeBlockMatch(*T);
    return T;
  }
};

TEST_F(ReferenceBuiltInsTest, ReferenceSignaturesResolve) {
  if (!referenceCanDump())
    GTEST_SKIP() << "glslangValidator with --dump-builtin-symbols not found";
  for (const Config &C : Configs) {
    auto T = makeTable(C);
    const std::vector<RefFunction> &Ref = referenceFunctions(C);
    ASSERT_GT(Ref.size(), 50u) << C.Version << " " << C.Suffix;
    unsigned Checked = 0;
    for (const RefFunction &F : Ref) {
      std::string Mangled = mangledName(F);
      if (Mangled.empty())
        continue;
      ++Checked;
      TSlSymbol *S = T->find(Mangled);
      if (S && S->isFunction())
        continue;
      if (intendedMissing(*T, F, C))
        continue;
      ADD_FAILURE() << C.Version << " " << C.Suffix << ": " << Mangled << "   ["
                    << F.Line << "]";
    }
    EXPECT_GT(Checked, 50u);
  }
}

// Every overload of the texture, image and atomic families and of the
// eager declarations is one the reference lists for the same stage of
// ESSL 3.20 (for ESSL 1.00: of 1.00). Our ESSL 3.x declarations are the same
// for every 3.x version; the version rules apply when a shader uses them.
TEST_F(ReferenceBuiltInsTest, OurOverloadsAreReferenceSignatures) {
  if (!referenceCanDump())
    GTEST_SKIP() << "glslangValidator with --dump-builtin-symbols not found";
  for (const Config &C : Configs) {
    if (C.Version != 320 && C.Version != 100)
      continue;
    std::set<std::string> Ref;
    for (const RefFunction &F : referenceFunctions(C))
      Ref.insert(mangledName(F));
    auto T = makeTable(C);
    if (C.Version >= 300) {
      for (uint32_t Key = 84; Key <= 101; ++Key)
        declareTextureFamily(*T, Key);
      declareImageLoad(*T);
      declareImageStore(*T);
      declareImageSize(*T);
      declareImageAtomics(*T);
      declareMemoryAtomics(*T, EbtInt);
      declareMemoryAtomics(*T, EbtUint);
    }
    unsigned Checked = 0;
    for (size_t L = 0; L < T->getLevelCount(); ++L) {
      for (const auto &E : *T->getLevel(L)) {
        if (!E.second || !E.second->isFunction())
          continue;
        auto *F = static_cast<TSlFunction *>(E.second);
        if (intendedExtra(*F, C))
          continue;
        ++Checked;
        EXPECT_TRUE(Ref.count(F->getName().str()))
            << C.Version << " " << C.Suffix << ": " << F->getName().str();
      }
    }
    EXPECT_GT(Checked, C.Version == 100 ? 10u : 300u);
  }
}

} // namespace
