//===- BuiltInFamiliesTest.cpp - Texture, image and stage built-ins -------===//
#include "FrontEndContextFixture.h"

#include "gl_parser/MachineIndependent/BuiltInDeclarers.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks which overloads the built-in symbol table offers, and their operators, types, parameters
// and required extensions. There are two paths. Table->find() declares families on demand while it
// looks up a mangled name, and such functions keep unique id 0. The Initialize functions declare
// at once and number what they add, so those tests read a level directly. Support flags in
// getBuiltInResources() are set before an Initialize call, because they decide whether a function
// gets its operator or 0. This helper builds the 64-bit extension mask for a row below 64; rows 39
// and 40 would not fit in 32 bits.
constexpr uint64_t bit(unsigned Row) { return uint64_t(1) << Row; }

class BuiltInFamiliesTest : public FrontEndContextTest {
protected:
  // The base fixture comes first, so the table is built while its context is up. One level is
  // pushed to receive the built-ins, and version 310 with the ESSL 3 flag is set before any
  // lookup, since lookups declare functions.
  void SetUp() override {
    FrontEndContextTest::SetUp();
    Table = std::make_unique<TSlSymbolTable>();
    Table->push();
    Table->setVersion(310);
    Table->setEssl3(true);
  }
  // Runs in the reverse order of SetUp, so the table is gone before the base fixture tears down.
  void TearDown() override {
    Table.reset();
    FrontEndContextTest::TearDown();
  }
  // Resolves a call's mangled name as a lookup does.
  TSlFunction *resolve(llvm::StringRef Mangled) {
    TSlSymbol *S = Table->find(Mangled);
    return S && S->isFunction() ? static_cast<TSlFunction *>(S) : nullptr;
  }
  // Collects by plain name over all levels, and sees only what is already declared. A lookup
  // through Table->find() must come first, or a family that is declared on demand gives an empty
  // list.
  std::vector<TSlFunction *> overloads(llvm::StringRef Name) {
    std::vector<TSlFunction *> R;
    for (size_t L = 0; L < Table->getLevelCount(); ++L)
      for (const auto &E : *Table->getLevel(L))
        if (E.second && E.second->isFunction() &&
            E.second->getPlainName() == Name)
          R.push_back(static_cast<TSlFunction *>(E.second));
    return R;
  }
  // The name is a pointer with a separate length, so the length is passed on rather than looking
  // for a terminator.
  static std::string paramName(const TSlParameter &P) {
    return std::string(P.name, P.nameLength);
  }

  std::unique_ptr<TSlSymbolTable> Table;
};

//===----------------------------------------------------------------------===//
// Texture families
//===----------------------------------------------------------------------===//

// Operator code of every named sampler type per family; a sampler type not
// listed must get no overload of the family.
struct FamilyOps {
  // The plain function name. Adding .s21 to it gives the key that makes the table declare the
  // family.
  const char *family;
  // Maps a sampler type to the expected operator. Its size is also the number of different sampler
  // types that must turn up for the family.
  std::map<uint32_t, int32_t> ops;
};

// Operators do not follow from the sampler type by a formula: textureGrad has 488 for EbtSampler2D
// but 452 for EbtISampler2D. Hence each pair is written out. The one-dimensional kinds are left
// out here and have a test of their own.
const FamilyOps TextureOps[] = {
    {"textureSize",
     {{EbtSampler2D, 214},
      {EbtISampler2D, 215},
      {EbtUSampler2D, 216},
      {EbtSampler3D, 217},
      {EbtISampler3D, 218},
      {EbtUSampler3D, 219},
      {EbtSamplerCube, 220},
      {EbtISamplerCube, 221},
      {EbtUSamplerCube, 222},
      {EbtSampler2DShadow, 227},
      {EbtSamplerCubeShadow, 228},
      {EbtSampler2DArray, 229},
      {EbtISampler2DArray, 230},
      {EbtUSampler2DArray, 231},
      {EbtSampler2DArrayShadow, 232},
      {EbtSamplerCubeArray, 223},
      {EbtISamplerCubeArray, 224},
      {EbtUSamplerCubeArray, 225},
      {EbtSamplerCubeArrayShadow, 226},
      {EbtSampler2DMS, 236},
      {EbtISampler2DMS, 237},
      {EbtUSampler2DMS, 238},
      {EbtSampler2DMSArray, 239},
      {EbtISampler2DMSArray, 240},
      {EbtUSampler2DMSArray, 241},
      {EbtSamplerBuffer, 233},
      {EbtISamplerBuffer, 234},
      {EbtUSamplerBuffer, 235},
      {EbtSamplerExternal2DY2YEXT, 242}}},
    {"texture",
     {{EbtSampler2D, 243},
      {EbtISampler2D, 244},
      {EbtUSampler2D, 245},
      {EbtSampler3D, 386},
      {EbtISampler3D, 387},
      {EbtUSampler3D, 388},
      {EbtSamplerCube, 401},
      {EbtISamplerCube, 402},
      {EbtUSamplerCube, 403},
      {EbtSampler2DShadow, 371},
      {EbtSamplerCubeShadow, 372},
      {EbtSampler2DArray, 364},
      {EbtISampler2DArray, 365},
      {EbtUSampler2DArray, 366},
      {EbtSampler2DArrayShadow, 373},
      {EbtSamplerCubeArray, 367},
      {EbtISamplerCubeArray, 368},
      {EbtUSamplerCubeArray, 369},
      {EbtSamplerCubeArrayShadow, 370},
      {EbtSamplerExternal2DY2YEXT, 254}}},
    {"textureOffset",
     {{EbtSampler2D, 282},
      {EbtISampler2D, 283},
      {EbtUSampler2D, 284},
      {EbtSampler3D, 398},
      {EbtISampler3D, 399},
      {EbtUSampler3D, 400},
      {EbtSampler2DShadow, 377},
      {EbtSampler2DArray, 285},
      {EbtISampler2DArray, 286},
      {EbtUSampler2DArray, 287}}},
    {"textureProj",
     {{EbtSampler2D, 259},
      {EbtISampler2D, 260},
      {EbtUSampler2D, 261},
      {EbtSampler3D, 389},
      {EbtISampler3D, 392},
      {EbtUSampler3D, 395},
      {EbtSampler2DShadow, 374},
      {EbtSamplerExternal2DY2YEXT, 262}}},
    {"textureProjOffset",
     {{EbtSampler2D, 347},
      {EbtISampler2D, 354},
      {EbtUSampler2D, 361},
      {EbtSampler3D, 416},
      {EbtISampler3D, 417},
      {EbtUSampler3D, 418},
      {EbtSampler2DShadow, 419}}},
    {"textureLod",
     {{EbtSampler2D, 271},
      {EbtISampler2D, 272},
      {EbtUSampler2D, 273},
      {EbtSampler3D, 390},
      {EbtISampler3D, 393},
      {EbtUSampler3D, 396},
      {EbtSamplerCube, 404},
      {EbtISamplerCube, 405},
      {EbtUSamplerCube, 406},
      {EbtSampler2DShadow, 375},
      {EbtSampler2DArray, 420},
      {EbtISampler2DArray, 421},
      {EbtUSampler2DArray, 422},
      {EbtSamplerCubeArray, 423},
      {EbtISamplerCubeArray, 424},
      {EbtUSamplerCubeArray, 425}}},
    {"textureLodOffset",
     {{EbtSampler2D, 348},
      {EbtISampler2D, 355},
      {EbtUSampler2D, 362},
      {EbtSampler3D, 426},
      {EbtISampler3D, 427},
      {EbtUSampler3D, 428},
      {EbtSampler2DShadow, 429},
      {EbtSampler2DArray, 430},
      {EbtISampler2DArray, 431},
      {EbtUSampler2DArray, 432}}},
    {"textureProjLod",
     {{EbtSampler2D, 346},
      {EbtISampler2D, 353},
      {EbtUSampler2D, 360},
      {EbtSampler3D, 391},
      {EbtISampler3D, 394},
      {EbtUSampler3D, 397},
      {EbtSampler2DShadow, 376}}},
    {"textureProjLodOffset",
     {{EbtSampler2D, 349},
      {EbtISampler2D, 356},
      {EbtUSampler2D, 363},
      {EbtSampler3D, 433},
      {EbtISampler3D, 434},
      {EbtUSampler3D, 435},
      {EbtSampler2DShadow, 436}}},
    {"texelFetch",
     {{EbtSampler2D, 342},
      {EbtISampler2D, 350},
      {EbtUSampler2D, 357},
      {EbtSampler3D, 437},
      {EbtISampler3D, 438},
      {EbtUSampler3D, 439},
      {EbtSampler2DArray, 440},
      {EbtISampler2DArray, 441},
      {EbtUSampler2DArray, 442},
      {EbtSampler2DMS, 344},
      {EbtISampler2DMS, 351},
      {EbtUSampler2DMS, 358},
      {EbtSampler2DMSArray, 443},
      {EbtISampler2DMSArray, 444},
      {EbtUSampler2DMSArray, 445},
      {EbtSamplerBuffer, 307},
      {EbtISamplerBuffer, 308},
      {EbtUSamplerBuffer, 309},
      {EbtSamplerExternal2DY2YEXT, 343}}},
    {"texelFetchOffset",
     {{EbtSampler2D, 345},
      {EbtISampler2D, 352},
      {EbtUSampler2D, 359},
      {EbtSampler3D, 446},
      {EbtISampler3D, 447},
      {EbtUSampler3D, 448},
      {EbtSampler2DArray, 449},
      {EbtISampler2DArray, 450},
      {EbtUSampler2DArray, 451}}},
    {"textureGrad",
     {{EbtSampler2D, 488},
      {EbtISampler2D, 452},
      {EbtUSampler2D, 453},
      {EbtSampler3D, 490},
      {EbtISampler3D, 454},
      {EbtUSampler3D, 455},
      {EbtSamplerCube, 492},
      {EbtISamplerCube, 456},
      {EbtUSamplerCube, 457},
      {EbtSampler2DShadow, 493},
      {EbtSamplerCubeShadow, 461},
      {EbtSampler2DArray, 462},
      {EbtISampler2DArray, 463},
      {EbtUSampler2DArray, 464},
      {EbtSampler2DArrayShadow, 465},
      {EbtSamplerCubeArray, 458},
      {EbtISamplerCubeArray, 459},
      {EbtUSamplerCubeArray, 460}}},
    {"textureGradOffset",
     {{EbtSampler2D, 466},
      {EbtISampler2D, 467},
      {EbtUSampler2D, 468},
      {EbtSampler3D, 469},
      {EbtISampler3D, 470},
      {EbtUSampler3D, 471},
      {EbtSampler2DShadow, 472},
      {EbtSampler2DArray, 473},
      {EbtISampler2DArray, 474},
      {EbtUSampler2DArray, 475},
      {EbtSampler2DArrayShadow, 476}}},
    {"textureProjGrad",
     {{EbtSampler2D, 489},
      {EbtISampler2D, 477},
      {EbtUSampler2D, 478},
      {EbtSampler3D, 491},
      {EbtISampler3D, 479},
      {EbtUSampler3D, 480},
      {EbtSampler2DShadow, 494}}},
    {"textureProjGradOffset",
     {{EbtSampler2D, 481},
      {EbtISampler2D, 482},
      {EbtUSampler2D, 483},
      {EbtSampler3D, 484},
      {EbtISampler3D, 485},
      {EbtUSampler3D, 486},
      {EbtSampler2DShadow, 487}}},
    {"textureGather",
     {{EbtSampler2D, 288},
      {EbtISampler2D, 289},
      {EbtUSampler2D, 290},
      {EbtSamplerCube, 410},
      {EbtISamplerCube, 411},
      {EbtUSamplerCube, 412},
      {EbtSampler2DShadow, 382},
      {EbtSamplerCubeShadow, 384},
      {EbtSampler2DArray, 297},
      {EbtISampler2DArray, 298},
      {EbtUSampler2DArray, 299},
      {EbtSampler2DArrayShadow, 383},
      {EbtSamplerCubeArray, 413},
      {EbtISamplerCubeArray, 414},
      {EbtUSamplerCubeArray, 415},
      {EbtSamplerCubeArrayShadow, 385},
      {EbtSamplerExternal2DY2YEXT, 306}}},
    {"textureGatherOffset",
     {{EbtSampler2D, 291},
      {EbtISampler2D, 292},
      {EbtUSampler2D, 293},
      {EbtSampler2DShadow, 378},
      {EbtSampler2DArray, 300},
      {EbtISampler2DArray, 301},
      {EbtUSampler2DArray, 302},
      {EbtSampler2DArrayShadow, 379}}},
    {"textureGatherOffsets",
     {{EbtSampler2D, 294},
      {EbtISampler2D, 295},
      {EbtUSampler2D, 296},
      {EbtSampler2DShadow, 380},
      {EbtSampler2DArray, 303},
      {EbtISampler2DArray, 304},
      {EbtUSampler2DArray, 305},
      {EbtSampler2DArrayShadow, 381}}},
};

// Knows no one-dimensional shadow kinds. Its caller skips those types before asking.
bool isShadow(uint32_t B) {
  return B == EbtSampler2DShadow || B == EbtSamplerCubeShadow ||
         B == EbtSampler2DArrayShadow || B == EbtSamplerCubeArrayShadow;
}

// Gives the component type that a lookup in the sampler returns. The ranges depend on the order of
// the enumerators, so a new int or uint sampler type must fall inside its range or be named
// separately, as the cube arrays are. Whatever is left counts as float, including the shadow and
// external kinds.
uint32_t prefixKind(uint32_t B) {
  if ((B >= EbtISampler2D && B <= EbtISamplerBuffer) ||
      B == EbtISamplerCubeArray)
    return EbtInt;
  if ((B >= EbtUSampler2D && B <= EbtUSamplerBuffer) ||
      B == EbtUSamplerCubeArray)
    return EbtUint;
  return EbtFloat;
}

// Every overload of every family carries the operator of its sampler type,
// a family has overloads for exactly the sampler types listed, and none
// carries a precision.
TEST_F(BuiltInFamiliesTest, TextureFamiliesCarryTheOperatorOfTheirSampler) {
  for (const FamilyOps &Fam : TextureOps) {
    std::string Trigger = std::string(Fam.family) + ".s21";
    // The result is dropped, as only the side effect matters: this lookup declares the overloads
    // of the family. Without it overloads() would find nothing and Seen would stay empty.
    Table->find(Trigger);
    std::set<uint32_t> Seen;
    for (TSlFunction *F : overloads(Fam.family)) {
      uint32_t S = F->getParameters()[0].type->getBasicType();
      // The one-dimensional kinds have no mangling code of their own.
      if (S >= EbtSampler1D && S <= EbtUSampler1DArray)
        continue;
      // Several overloads share a sampler type, such as texture with and without a bias, and the
      // set counts them once.
      Seen.insert(S);
      auto It = Fam.ops.find(S);
      // Must stop the test on failure, because the next check reads It->second, which does not
      // exist for the end iterator.
      ASSERT_NE(It, Fam.ops.end()) << Fam.family << " " << F->getName().str();
      EXPECT_EQ(F->getBuiltInOp(), It->second) << F->getName().str();
      EXPECT_EQ(F->getReturnType().getPrecision(), 0u) << F->getName().str();
      EXPECT_EQ(F->getReturnType().getQualifier(), uint32_t(EvqTemporary));
      for (const TSlParameter &P : F->getParameters()) {
        EXPECT_EQ(P.type->getPrecision(), 0u) << F->getName().str();
        EXPECT_EQ(P.type->getQualifier(), uint32_t(EvqIn));
      }
      // Result kind and size.
      std::string Family = Fam.family;
      const TSlType &R = F->getReturnType();
      // For textureSize only the int kind is checked here. The number of components depends on the
      // sampler's shape, and TextureOverloadShapes tests samples of it.
      if (Family == "textureSize") {
        EXPECT_EQ(R.getBasicType(), uint32_t(EbtInt));
      } else {
        EXPECT_EQ(R.getBasicType(), prefixKind(S)) << F->getName().str();
        // A prefix test, so it covers textureGather, textureGatherOffset and textureGatherOffsets.
        // EbtSampler2DShadow therefore gives 1 component with texture, but 4 with textureGather.
        bool Gather = Family.rfind("textureGather", 0) == 0;
        EXPECT_EQ(R.getSize(), isShadow(S) && !Gather ? 1 : 4)
            << F->getName().str();
      }
      // The whole mask is compared, so an extra bit fails as well. Row 16 belongs to the offsets
      // form on each sampler type, row 40 to textureGather on the external sampler alone.
      uint64_t Ext = F->getRequiredExtensions();
      if (Family == "textureGatherOffsets")
        EXPECT_EQ(Ext, bit(16)) << F->getName().str();
      else if (Family == "textureGather" && S == EbtSamplerExternal2DY2YEXT)
        EXPECT_EQ(Ext, bit(40));
      else
        EXPECT_EQ(Ext, 0u) << F->getName().str();
    }
    // Each type in Seen was found in the map above, so equal sizes mean that both hold the same
    // types. A smaller Seen means that a listed sampler type got no overload.
    EXPECT_EQ(Seen.size(), Fam.ops.size()) << Fam.family;
  }
}

TEST_F(BuiltInFamiliesTest, TextureOverloadShapes) {
  // A call is the function name followed by one code per parameter, separated by dots. OffsetParam
  // counts parameters from zero and is -1 without an offset. In textureGatherOffset.s21.vf2.f1.vi2
  // the offset is parameter 3, while in textureGatherOffset.s21.vf2.vi2.i1 it is parameter 2
  // because the int comes after it. NonConstantOffset is 1 for the gather forms with offsets and 0
  // for the other rows.
  struct {
    const char *Call;
    int32_t Op; // 0: no such overload
    int32_t OffsetParam;
    uint32_t NonConstantOffset;
  } const Cases[] = {
      {"texture.s2SA1.vf4", 373, -1, 0},
      {"texture.s2SA1.vf4.f1", 0, -1, 0},
      {"texture.sSCA1.vf4.f1", 370, -1, 0},
      {"texture.sSCA1.vf4", 370, -1, 0},
      {"texture.sSC1.vf4.f1", 372, -1, 0},
      {"texture.is2A1.vf3.f1", 365, -1, 0},
      {"textureProj.s21.vf3", 259, -1, 0},
      {"textureProj.s21.vf4", 259, -1, 0},
      {"textureProj.sS21.vf4.f1", 374, -1, 0},
      {"textureProj.sS21.vf3", 0, -1, 0},
      {"textureProj.s2y1.vf3.f1", 262, -1, 0},
      {"textureOffset.s2A1.vf3.vi2.f1", 285, 2, 0},
      {"textureOffset.s31.vf3.vi3", 398, 2, 0},
      {"textureProjOffset.us21.vf4.vi2", 361, 2, 0},
      {"textureLodOffset.sS21.vf3.f1.vi2", 429, 3, 0},
      {"textureProjLodOffset.s31.vf4.f1.vi3", 433, 3, 0},
      {"texelFetch.sM21.vi2.i1", 344, -1, 0},
      {"texelFetch.usM2A1.vi3.i1", 445, -1, 0},
      {"texelFetch.sb1.i1", 307, -1, 0},
      {"texelFetch.s2A1.vi3.i1", 440, -1, 0},
      {"texelFetch.s2y1.vi2.i1", 343, -1, 0},
      {"texelFetchOffset.is31.vi3.i1.vi3", 447, 3, 0},
      {"textureSize.sb1", 233, -1, 0},
      {"textureSize.sM21", 236, -1, 0},
      {"textureSize.sM21.i1", 0, -1, 0},
      {"textureSize.sSCA1.i1", 226, -1, 0},
      {"textureGrad.sSC1.vf4.vf3.vf3", 461, -1, 0},
      {"textureGrad.s2SA1.vf4.vf2.vf2", 465, -1, 0},
      {"textureGradOffset.s2SA1.vf4.vf2.vf2.vi2", 476, 4, 0},
      {"textureProjGrad.s21.vf3.vf2.vf2", 489, -1, 0},
      {"textureProjGradOffset.is21.vf4.vf2.vf2.vi2", 482, 4, 0},
      {"textureGather.s2y1.vf2.i1", 306, -1, 0},
      {"textureGather.sS21.vf2.f1", 382, -1, 0},
      {"textureGather.sS21.vf2", 0, -1, 0},
      {"textureGather.sSCA1.vf4.f1", 385, -1, 0},
      {"textureGather.is2A1.vf3.i1", 298, -1, 0},
      {"textureGatherOffset.s21.vf2.f1.vi2", 291, 3, 1},
      {"textureGatherOffset.s21.vf2.vi2.i1", 291, 2, 1},
      {"textureGatherOffset.sS21.vf2.vi2", 378, 2, 1},
      {"textureGatherOffsets.s21.vf2.vi2[4]", 294, 2, 1},
      {"textureGatherOffsets.s2SA1.vf3.f1.vi2[4]", 381, 3, 1},
  };
  for (const auto &C : Cases) {
    TSlFunction *F = resolve(C.Call);
    // A row with operator 0 names a combination that must not resolve, such as a level for
    // textureSize on a multisample sampler or a shadow gather without its reference value. There
    // is no function to inspect further.
    if (!C.Op) {
      EXPECT_EQ(F, nullptr) << C.Call;
      continue;
    }
    ASSERT_NE(F, nullptr) << C.Call;
    EXPECT_EQ(F->getBuiltInOp(), C.Op) << C.Call;
    EXPECT_EQ(F->getConstantOffsetParam(), C.OffsetParam) << C.Call;
    EXPECT_EQ(F->getNonConstantOffsetFlag(), C.NonConstantOffset) << C.Call;
    // Functions declared on demand take no number from the table's id counter, unlike those added
    // by an Initialize call.
    EXPECT_EQ(F->getUniqueId(), 0u) << C.Call;
  }

  // The offsets parameter is one array of four two-component vectors: getArraySize() gives 4, and
  // getSize() still gives the 2 components of an element.
  const auto &Offsets =
      resolve("textureGatherOffsets.s21.vf2.vi2[4]")->getParameters();
  EXPECT_EQ(paramName(Offsets[2]), "offsets");
  EXPECT_TRUE(Offsets[2].type->isArray());
  EXPECT_EQ(Offsets[2].type->getArraySize(), 4);
  EXPECT_EQ(Offsets[2].type->getSize(), 2);

  // With a multisample sampler the third argument selects a sample, and the parameter is named
  // accordingly.
  const auto &Fetch = resolve("texelFetch.sM21.vi2.i1")->getParameters();
  EXPECT_EQ(paramName(Fetch[2]), "sample");
  const auto &Gather =
      resolve("textureGatherOffset.s21.vf2.f1.vi2")->getParameters();
  // The float comes before the offset, so refZ is parameter 2 and offset parameter 3, which agrees
  // with the OffsetParam of this call in the table above.
  EXPECT_EQ(paramName(Gather[2]), "refZ");
  EXPECT_EQ(paramName(Gather[3]), "offset");
  // The result has one component per dimension: 1 for a buffer, 2 for a cube and 3 for a 2D array,
  // where the layer count is added.
  EXPECT_EQ(resolve("textureSize.sb1")->getReturnType().getSize(), 1);
  EXPECT_EQ(resolve("textureSize.sC1.i1")->getReturnType().getSize(), 2);
  EXPECT_EQ(resolve("textureSize.s2A1.i1")->getReturnType().getSize(), 3);
}

// The one-dimensional kinds share one mangling code, so under a family's
// key the first kind of each coordinate size keeps the place; every overload
// that is there carries its own kind's operator.
TEST_F(BuiltInFamiliesTest, OneDimensionalKinds) {
  // Lists the operators of all kinds that may appear, though not each of them needs to be in the
  // table, as they compete for the same keys.
  const FamilyOps Ops[] = {
      {"texture",
       {{EbtSampler1D, 246},
        {EbtSampler1DArray, 247},
        {EbtSampler1DShadow, 252},
        {EbtSampler1DArrayShadow, 253},
        {EbtISampler1D, 248},
        {EbtISampler1DArray, 249},
        {EbtUSampler1D, 250},
        {EbtUSampler1DArray, 251}}},
      {"textureProjOffset",
       {{EbtSampler1D, 322},
        {EbtSampler1DShadow, 325},
        {EbtISampler1D, 323},
        {EbtUSampler1D, 324}}},
      {"texelFetch",
       {{EbtSampler1D, 310},
        {EbtSampler1DArray, 311},
        {EbtISampler1D, 312},
        {EbtISampler1DArray, 313},
        {EbtUSampler1D, 314},
        {EbtUSampler1DArray, 315}}},
  };
  for (const FamilyOps &Fam : Ops) {
    Table->find(std::string(Fam.family) + ".s21");
    unsigned OneD = 0;
    for (TSlFunction *F : overloads(Fam.family)) {
      uint32_t S = F->getParameters()[0].type->getBasicType();
      // Keeps only the one-dimensional kinds. The test depends on their enumerators lying together
      // between EbtSampler1D and EbtUSampler1DArray.
      if (S < EbtSampler1D || S > EbtUSampler1DArray)
        continue;
      ++OneD;
      auto It = Fam.ops.find(S);
      ASSERT_NE(It, Fam.ops.end()) << F->getName().str();
      EXPECT_EQ(F->getBuiltInOp(), It->second) << F->getName().str();
      EXPECT_EQ(F->getReturnType().getSize(), 4);
    }
    // Comparing with the size of the map would be too strict here, as kinds with equal keys
    // displace each other. At least one must be present, or the loop above would have checked
    // nothing.
    EXPECT_GT(OneD, 0u) << Fam.family;
  }
  // Projective sizes of their own: 2 for textureProj of the shadow kind, 4
  // for its offset form; offsets are plain ints.
  EXPECT_EQ(resolve("textureProj.1.vf2")->getBuiltInOp(), 255);
  // The sampler part of these keys is just 1, since the kinds add no code of their own. The offset
  // is i1 rather than a vector, as there is one dimension.
  EXPECT_EQ(resolve("textureProjOffset.1.vf4.i1")->getBuiltInOp(), 322);
  EXPECT_EQ(resolve("textureLodOffset.1.vf3.f1.i1")->getBuiltInOp(), 328);
  EXPECT_EQ(resolve("texelFetchOffset.1.vi2.i1.i1")->getBuiltInOp(), 317);
  // A separate empty level lets the uint kind be declared without competition from the float and
  // int kinds that share its key. The declarer is called directly, so no lookup is involved.
  TSlSymbolTableLevel Own;
  declareTexelFetch(EbtUSampler1D, EbtUint, 314, 4, 1, Own, true, false);
  ASSERT_EQ(Own.size(), 1u);
  // Reading the first entry is valid because the level was just asserted to hold exactly one.
  auto *Fetch = static_cast<TSlFunction *>(Own.begin()->second);
  EXPECT_EQ(Fetch->getReturnType().getBasicType(), uint32_t(EbtUint));
  EXPECT_EQ(Fetch->getParamCount(), 3u);
}

//===----------------------------------------------------------------------===//
// Images and atomics
//===----------------------------------------------------------------------===//

TEST_F(BuiltInFamiliesTest, ImageFamilies) {
  // One row per image shape, with the float, int and uint form in that order. P is the code of the
  // coordinate, and Sample adds an int after it. Load and Store hold one operator for all three
  // forms. SizeResult can differ from the coordinate: a cube is addressed with 3 components but
  // its size has 2.
  struct Row {
    uint32_t Types[3];
    const char *Codes[3];
    const char *P;
    bool Sample;
    int32_t Load, Store;
    int SizeResult;
  } const Rows[] = {
      {{EbtImage2D, EbtIImage2D, EbtUImage2D},
       {"img2d1", "iimg2d1", "uimg2d1"},
       "vi2",
       false,
       501,
       512,
       2},
      {{EbtImage3D, EbtIImage3D, EbtUImage3D},
       {"img3d1", "iimg3d1", "uimg3d1"},
       "vi3",
       false,
       506,
       517,
       3},
      {{EbtImageCube, EbtIImageCube, EbtUImageCube},
       {"imgc1", "iimgc1", "uimgc1"},
       "vi3",
       false,
       507,
       518,
       2},
      {{EbtImage2DArray, EbtIImage2DArray, EbtUImage2DArray},
       {"img2a1", "iimg2a1", "uimg2a1"},
       "vi3",
       false,
       502,
       513,
       3},
      {{EbtImageCubeArray, EbtIImageCubeArray, EbtUImageCubeArray},
       {"imgca1", "iimgca1", "uimgca1"},
       "vi3",
       false,
       508,
       519,
       3},
      {{EbtImage2DMS, EbtIImage2DMS, EbtUImage2DMS},
       {"img2dms1", "iimg2dms1", "uimg2dms1"},
       "vi2",
       true,
       503,
       514,
       2},
      {{EbtImage2DMSArray, EbtIImage2DMSArray, EbtUImage2DMSArray},
       {"img2dmsa1", "iimg2dmsa1", "uimg2dmsa1"},
       "vi3",
       true,
       504,
       515,
       3},
      {{EbtImage1D, EbtIImage1D, EbtUImage1D},
       {"img1d1", "iimg1d1", "uimg1d1"},
       "i1",
       false,
       498,
       509,
       1},
      {{EbtImage1DArray, EbtIImage1DArray, EbtUImage1DArray},
       {"img1a1", "iimg1a1", "uimg1a1"},
       "vi2",
       false,
       499,
       510,
       2},
      {{EbtImageBuffer, EbtIImageBuffer, EbtUImageBuffer},
       {"imgb1", "iimgb1", "uimgb1"},
       "i1",
       false,
       500,
       511,
       1},
      {{EbtImage2DRect, EbtIImage2DRect, EbtUImage2DRect},
       {"img2dr1", "iimg2dr1", "uimg2dr1"},
       "vi2",
       false,
       505,
       516,
       2},
  };
  // These three arrays are indexed by K like the codes of a row, so their order must stay float,
  // int, uint.
  const char *Data[3] = {"vf4", "vi4", "vu4"};
  const char *Scalar[3] = {"f1", "i1", "u1"};
  const uint32_t Kind[3] = {EbtFloat, EbtInt, EbtUint};
  for (const Row &R : Rows) {
    for (int K = 0; K < 3; ++K) {
      // Builds the part that load, store and atomics share. For the float 2D image it is
      // img2d1.vi2, and for the multisample one img2dms1.vi2.i1.
      std::string Args =
          std::string(R.Codes[K]) + "." + R.P + (R.Sample ? ".i1" : "");
      TSlFunction *Load = resolve("imageLoad." + Args);
      ASSERT_NE(Load, nullptr) << Args;
      EXPECT_EQ(Load->getBuiltInOp(), R.Load);
      EXPECT_EQ(Load->getReturnType().getBasicType(), Kind[K]);
      EXPECT_EQ(Load->getReturnType().getSize(), 4);
      // A store appends the four-component data, as in imageStore.img2d1.vi2.vf4, and returns
      // void. The data kind has to match the image kind.
      TSlFunction *Store = resolve("imageStore." + Args + "." + Data[K]);
      ASSERT_NE(Store, nullptr) << Args;
      EXPECT_EQ(Store->getBuiltInOp(), R.Store);
      EXPECT_EQ(Store->getReturnType().getBasicType(), uint32_t(EbtVoid));
      TSlFunction *Size = resolve(std::string("imageSize.") + R.Codes[K]);
      ASSERT_NE(Size, nullptr) << R.Codes[K];
      EXPECT_EQ(Size->getBuiltInOp(), 520);
      EXPECT_EQ(Size->getReturnType().getSize(), R.SizeResult);
      for (TSlFunction *F : {Load, Store, Size})
        EXPECT_EQ(F->getRequiredExtensions(), 0u);

      // Atomics take a scalar instead of the four-component data, as in uimg2d1.vi2.u1. The
      // compare and swap call takes the scalar twice, first to compare and then to store.
      std::string Tail = Args + "." + Scalar[K];
      TSlFunction *Add = resolve("imageAtomicAdd." + Tail);
      TSlFunction *Exchange = resolve("imageAtomicExchange." + Tail);
      TSlFunction *Swap =
          resolve("imageAtomicCompSwap." + Tail + "." + Scalar[K]);
      ASSERT_NE(Exchange, nullptr) << Tail;
      EXPECT_EQ(Exchange->getBuiltInOp(), 527);
      EXPECT_EQ(Exchange->getReturnType().getBasicType(), Kind[K]);
      EXPECT_EQ(Exchange->getRequiredExtensions(), bit(14));
      // Float images get the exchange only.
      if (K == 0) {
        EXPECT_EQ(Add, nullptr) << Tail;
        EXPECT_EQ(Swap, nullptr) << Tail;
        // Add and Swap are null for float images, so the checks below must not be reached.
        continue;
      }
      ASSERT_NE(Add, nullptr) << Tail;
      ASSERT_NE(Swap, nullptr) << Tail;
      EXPECT_EQ(Add->getBuiltInOp(), 521);
      EXPECT_EQ(Swap->getBuiltInOp(), 528);
      EXPECT_EQ(Swap->getRequiredExtensions(), bit(14));
    }
  }
  // The order matters: operators are consecutive from 521, so imageAtomicAdd at index 0 has 521
  // and imageAtomicExchange at index 6 has 527.
  const char *Atomics[] = {"imageAtomicAdd",     "imageAtomicMin",
                           "imageAtomicMax",     "imageAtomicAnd",
                           "imageAtomicOr",      "imageAtomicXor",
                           "imageAtomicExchange"};
  for (int I = 0; I < 7; ++I) {
    TSlFunction *F = resolve(std::string(Atomics[I]) + ".uimg2d1.vi2.u1");
    ASSERT_NE(F, nullptr) << Atomics[I];
    EXPECT_EQ(F->getBuiltInOp(), 521 + I);
    EXPECT_EQ(F->getRequiredExtensions(), bit(14));
  }

  // The longest form of the call. A multisample image puts sample between the coordinate and the
  // values, which moves compare and data to positions 3 and 4.
  const auto &Swap =
      resolve("imageAtomicCompSwap.iimg2dms1.vi2.i1.i1.i1")->getParameters();
  ASSERT_EQ(Swap.size(), 5u);
  const char *Names[] = {"image", "P", "sample", "compare", "data"};
  for (int I = 0; I < 5; ++I)
    EXPECT_EQ(paramName(Swap[I]), Names[I]);
}

TEST_F(BuiltInFamiliesTest, MemoryAtomicsPerDataType) {
  // The first lookup declares only the uint versions, but for more than the requested name:
  // atomicCompSwap is present afterwards too.
  ASSERT_NE(resolve("atomicAdd.u1.u1"), nullptr);
  EXPECT_EQ(overloads("atomicAdd").size(), 1u);
  EXPECT_EQ(overloads("atomicCompSwap").size(), 1u);
  // The same key gives the same function object, so a repeated lookup declares nothing twice.
  // These lookups do add the int overload, which brings the count for atomicAdd from 1 to 2.
  EXPECT_EQ(resolve("atomicAdd.i1.i1"), resolve("atomicAdd.i1.i1"));
  EXPECT_EQ(overloads("atomicAdd").size(), 2u);

  // Operators run on from 532 in this order, so atomicExchange at index 6 has 538, and
  // atomicCompSwap follows with 539.
  const char *Names[] = {"atomicAdd", "atomicMin", "atomicMax",     "atomicAnd",
                         "atomicOr",  "atomicXor", "atomicExchange"};
  for (const char *T : {"i1", "u1"}) {
    for (int I = 0; I < 7; ++I) {
      TSlFunction *F = resolve(std::string(Names[I]) + "." + T + "." + T);
      ASSERT_NE(F, nullptr) << Names[I];
      EXPECT_EQ(F->getBuiltInOp(), 532 + I);
    }
    TSlFunction *Swap =
        resolve(std::string("atomicCompSwap.") + T + "." + T + "." + T);
    ASSERT_NE(Swap, nullptr);
    EXPECT_EQ(Swap->getBuiltInOp(), 539);
    const auto &P = Swap->getParameters();
    ASSERT_EQ(P.size(), 3u);
    EXPECT_EQ(paramName(P[0]), "mem");
    EXPECT_EQ(paramName(P[1]), "compare");
    // The memory operand is read and written, hence inout, while the compare value is only passed
    // in.
    EXPECT_EQ(P[0].type->getQualifier(), uint32_t(EvqInOut));
    EXPECT_EQ(P[1].type->getQualifier(), uint32_t(EvqIn));
    // Unlike the texture functions, which carry no precision, these have high precision on the
    // result and on each parameter. The second precision stays 0 throughout.
    EXPECT_EQ(Swap->getReturnType().getPrecision(), uint32_t(EbpHigh));
    EXPECT_EQ(Swap->getReturnType().getSecondPrecision(), 0u);
    for (const TSlParameter &Q : P) {
      EXPECT_EQ(Q.type->getPrecision(), uint32_t(EbpHigh));
      EXPECT_EQ(Q.type->getSecondPrecision(), 0u);
    }
  }
}

TEST_F(BuiltInFamiliesTest, AtomicCountersAreEager) {
  // Ids are checked relative to this value, so the test does not depend on what the table has
  // numbered before. The first function gets Before + 1 and the third Before + 3.
  uint32_t Before = Table->getUniqueIdCounter();
  InitializeAtomicCounters(*Table);
  const char *Names[] = {"atomicCounterIncrement", "atomicCounterDecrement",
                         "atomicCounter"};
  // Used only for its mangled name, so the key follows the type's own code instead of a
  // spelled-out one.
  TSlType Counter(EbtAtomicUint, EvqIn, 1);
  for (int I = 0; I < 3; ++I) {
    // Searches the level itself. Going through Table->find() could declare a function on demand
    // and would not show that the Initialize call had added it.
    TSlSymbol *S = Table->getInnermostLevel()->find(
        std::string(Names[I]) + "." + Counter.getMangledName().c_str());
    ASSERT_NE(S, nullptr) << Names[I];
    auto *F = static_cast<TSlFunction *>(S);
    EXPECT_EQ(F->getBuiltInOp(), 529 + I);
    EXPECT_EQ(F->getUniqueId(), Before + 1 + I);
    EXPECT_EQ(F->getReturnType().getBasicType(), uint32_t(EbtUint));
    ASSERT_EQ(F->getParamCount(), 1u);
    EXPECT_EQ(F->getParameters()[0].type->getBasicType(),
              uint32_t(EbtAtomicUint));
    EXPECT_EQ(F->getParameters()[0].type->getQualifier(), uint32_t(EvqIn));
  }
}

TEST_F(BuiltInFamiliesTest, SubpassLoadOnlyInVulkanFragmentShaders) {
  // The operator depends on the form of the call and not on the component type: 557 plain, 558
  // with an offset, 559 with a sample, and 560 with both. The component type shows only in the
  // result.
  struct {
    const char *Call;
    int32_t Op;
    uint32_t Result;
  } const Cases[] = {
      {"subpassLoad.s21", 557, EbtFloat},
      {"subpassLoad.is21", 557, EbtInt},
      {"subpassLoad.us21", 557, EbtUint},
      {"subpassLoad.s21.vi2", 558, EbtFloat},
      {"subpassLoad.is21.vi2", 558, EbtInt},
      {"subpassLoad.us21.vi2", 558, EbtUint},
      {"subpassLoad.sM21.i1", 559, EbtFloat},
      {"subpassLoad.isM21.i1", 559, EbtInt},
      {"subpassLoad.usM21.i1", 559, EbtUint},
      {"subpassLoad.sM21.i1.vi2", 560, EbtFloat},
      {"subpassLoad.isM21.i1.vi2", 560, EbtInt},
      {"subpassLoad.usM21.i1.vi2", 560, EbtUint},
  };
  for (uint32_t Language : {0u, 1u}) {
    for (bool Vulkan : {false, true}) {
      // A new table for each combination, because the language and Vulkan flags must be set before
      // the first lookup, and functions from an earlier combination must not be found.
      TSlSymbolTable T;
      T.push();
      T.setVersion(310);
      T.setEssl3(true);
      T.setLanguage(Language);
      T.setVulkan(Vulkan);
      for (const auto &C : Cases) {
        TSlSymbol *S = T.find(C.Call);
        // Both conditions are needed: a Vulkan shader of stage 0 and a fragment shader without
        // Vulkan find nothing.
        if (!Vulkan || Language != 1) {
          EXPECT_EQ(S, nullptr) << C.Call;
          continue;
        }
        ASSERT_NE(S, nullptr) << C.Call;
        auto *F = static_cast<TSlFunction *>(S);
        EXPECT_EQ(F->getBuiltInOp(), C.Op) << C.Call;
        EXPECT_EQ(F->getReturnType().getBasicType(), C.Result);
        EXPECT_EQ(F->getReturnType().getSize(), 4);
        EXPECT_EQ(F->getUniqueId(), 0u);
      }
      if (Vulkan && Language == 1) {
        // Twelve entries match the twelve rows, so the lookups added no further overloads to the
        // built-in level.
        EXPECT_EQ(T.getBuiltInLevel()->size(), 12u);
        auto *MS = static_cast<TSlFunction *>(T.find("subpassLoad.sM21.i1"));
        EXPECT_EQ(paramName(MS->getParameters()[0]), "subpassMS");
        EXPECT_EQ(paramName(MS->getParameters()[1]), "sample");
      }
    }
  }
}

//===----------------------------------------------------------------------===//
// ESSL 1.00 texture and derivative functions
//===----------------------------------------------------------------------===//

TEST_F(BuiltInFamiliesTest, Essl100TextureFunctions) {
  for (bool Texture3D : {false, true}) {
    // This is a reference to the shared resources, so the flag reaches the Initialize calls below.
    // It has to be set before them, since the operators are chosen while declaring.
    TBuiltInResources &R = getBuiltInResources();
    R.supported[1] = Texture3D;
    TSlSymbolTable V, Fr;
    V.push();
    Fr.push();
    // The id that the first vertex function will get. Twelve functions use First to First + 11,
    // and the counter stays on the last one given out.
    uint32_t First = V.getUniqueIdCounter() + 1;
    InitializeTexture100Vertex(V);
    InitializeTexture100Fragment(Fr, false);
    EXPECT_EQ(V.getBuiltInLevel()->size(), 12u);
    EXPECT_EQ(V.getUniqueIdCounter(), First + 11);

    // Keeps two cases apart: -1 means that the function is not declared, and 0 that it is declared
    // without an operator because the device lacks support.
    auto op = [](TSlSymbolTable &T, const char *Name) -> int32_t {
      TSlSymbol *S = T.getInnermostLevel()->find(Name);
      return S ? static_cast<TSlFunction *>(S)->getBuiltInOp() : -1;
    };
    EXPECT_EQ(op(V, "texture2D.s21.vf2"), 243);
    EXPECT_EQ(op(V, "texture2DLod.s21.vf2.f1"), 271);
    EXPECT_EQ(op(V, "texture2DProjLod.s21.vf4.f1"), 346);
    EXPECT_EQ(op(V, "textureCubeLod.sC1.vf3.f1"), 404);
    // The form with a bias exists only for fragment shaders, and the one with an explicit level
    // only for vertex shaders. The lookups in the other stage therefore give -1.
    EXPECT_EQ(op(V, "texture2D.s21.vf2.f1"), -1);
    EXPECT_EQ(op(Fr, "texture2D.s21.vf2.f1"), 243);
    EXPECT_EQ(op(Fr, "texture2DProj.s21.vf3.f1"), 259);
    EXPECT_EQ(op(Fr, "textureCube.sC1.vf3.f1"), 401);
    EXPECT_EQ(op(Fr, "texture2DLod.s21.vf2.f1"), -1);
    for (TSlSymbolTable *T : {&V, &Fr}) {
      // Without support texture3D is still declared, with operator 0, so a call resolves. The
      // required extension is set either way.
      EXPECT_EQ(op(*T, "texture3D.s31.vf3"), Texture3D ? 386 : 0);
      EXPECT_EQ(op(*T, "texture3DProj.s31.vf4"), Texture3D ? 389 : 0);
      auto *F = static_cast<TSlFunction *>(
          T->getInnermostLevel()->find("texture3D.s31.vf3"));
      EXPECT_EQ(F->getRequiredExtensions(), bit(1));
    }
    EXPECT_EQ(op(V, "texture3DLod.s31.vf3.f1"), Texture3D ? 390 : 0);
    EXPECT_EQ(op(V, "texture3DProjLod.s31.vf4.f1"), Texture3D ? 391 : 0);
    EXPECT_EQ(op(Fr, "texture3DProj.s31.vf4.f1"), Texture3D ? 389 : 0);
  }
  // Ids in declaration order.
  TSlSymbolTable V;
  // A new table starts counting at 1, so the absolute ids can be checked. With twelve functions,
  // textureCubeLod as number 12 is the last one declared.
  V.push();
  InitializeTexture100Vertex(V);
  // Uses the result of find() unchecked, so it may be called only with names that are declared.
  auto id = [&](const char *Name) {
    return V.getBuiltInLevel()->find(Name)->getUniqueId();
  };
  EXPECT_EQ(id("texture2D.s21.vf2"), 1u);
  EXPECT_EQ(id("texture2DProj.s21.vf4"), 3u);
  EXPECT_EQ(id("textureCubeLod.sC1.vf3.f1"), 12u);
}

TEST_F(BuiltInFamiliesTest, Essl100DerivativesAndInterpolation) {
  for (bool Supported : {false, true}) {
    for (bool Interpolate : {false, true}) {
      // Row 0 holds the support flag for the derivatives. It is set before the table is filled, as
      // it decides between the operator and 0.
      getBuiltInResources().supported[0] = Supported;
      TSlSymbolTable T;
      T.push();
      InitializeTexture100Fragment(T, Interpolate);
      for (const char *Name :
           {"dFdx.f1", "dFdy.vf2", "fwidth.vf4", "dFdx.vf3"}) {
        auto *F = static_cast<TSlFunction *>(T.getInnermostLevel()->find(Name));
        ASSERT_NE(F, nullptr) << Name;
        EXPECT_EQ(F->getRequiredExtensions(), bit(0)) << Name;
      }
      auto *Dx =
          static_cast<TSlFunction *>(T.getInnermostLevel()->find("dFdx.vf3"));
      // The derivative is found in both cases, and only its operator changes: 151 with support and
      // 0 without.
      EXPECT_EQ(Dx->getBuiltInOp(), Supported ? 151 : 0);
      auto *Fw =
          static_cast<TSlFunction *>(T.getInnermostLevel()->find("fwidth.f1"));
      EXPECT_EQ(Fw->getBuiltInOp(), Supported ? 153 : 0);
      auto *At = static_cast<TSlFunction *>(
          T.getInnermostLevel()->find("interpolateAtOffset.vf2.vf2"));
      // The second argument of the Initialize call decides whether the interpolation functions
      // exist at all. When they do, their operator does not depend on row 0.
      if (!Interpolate) {
        EXPECT_EQ(At, nullptr);
        continue;
      }
      ASSERT_NE(At, nullptr);
      EXPECT_EQ(At->getBuiltInOp(), 497);
      EXPECT_EQ(At->getRequiredExtensions(), bit(11));
    }
  }
}

//===----------------------------------------------------------------------===//
// Stage functions
//===----------------------------------------------------------------------===//

TEST_F(BuiltInFamiliesTest, BarriersAndEmissionPerStage) {
  // Shared is set for stage 5 alone and Emit for stage 2 alone. The other barriers are expected in
  // each of the six stages.
  struct {
    uint32_t Stage;
    bool Shared, Emit;
  } const Cases[] = {{0, false, false}, {1, false, false}, {2, false, true},
                     {3, false, false}, {4, false, false}, {5, true, false}};
  for (const auto &C : Cases) {
    TSlSymbolTable T;
    T.push();
    if (C.Stage == 2)
      InitializeGeometryBuiltIns(T);
    uint32_t FirstBarrier = 0;
    // In stage 3 barrier() is already declared before the memory barriers are. It is the only
    // function so far, so the counter now holds its id.
    if (C.Stage == 3) {
      InitializeBarrier(T);
      FirstBarrier = T.getUniqueIdCounter();
    }
    InitializeMemoryBarriers(T, C.Stage);
    // Names end in a dot because the functions take no parameters. A missing function gives -1,
    // which is what stages without shared memory or emission must show.
    auto op = [&](const char *Name) -> int32_t {
      TSlSymbol *S = T.find(Name);
      return S ? static_cast<TSlFunction *>(S)->getBuiltInOp() : -1;
    };
    EXPECT_EQ(op("memoryBarrier."), 548);
    EXPECT_EQ(op("memoryBarrierAtomicCounter."), 549);
    EXPECT_EQ(op("memoryBarrierBuffer."), 550);
    EXPECT_EQ(op("memoryBarrierImage."), 551);
    EXPECT_EQ(op("barrier."), 554);
    EXPECT_EQ(op("memoryBarrierShared."), C.Shared ? 552 : -1) << C.Stage;
    EXPECT_EQ(op("groupMemoryBarrier."), C.Shared ? 553 : -1) << C.Stage;
    EXPECT_EQ(op("EmitVertex."), C.Emit ? 546 : -1) << C.Stage;
    EXPECT_EQ(op("EndPrimitive."), C.Emit ? 547 : -1) << C.Stage;
    if (C.Stage == 3) {
      // InitializeMemoryBarriers also provides barrier() for the other stages. The unchanged id
      // shows that it kept the earlier declaration here and did not replace it.
      EXPECT_EQ(T.find("barrier.")->getUniqueId(), FirstBarrier);
    }
  }
}

TEST_F(BuiltInFamiliesTest, FragmentDerivativesAndInterpolation) {
  InitializeDerivatives(*Table);
  // Derivatives need no extension on this path, unlike in the ESSL 1.00 table, where they carry
  // row 0. The interpolation functions need row 11 on both paths.
  struct {
    const char *Name;
    int32_t Op;
    uint64_t Ext;
  } const Cases[] = {
      {"dFdx.vf4", 151, 0},
      {"dFdy.f1", 152, 0},
      {"fwidth.vf3", 153, 0},
      {"interpolateAtCentroid.vf2", 495, bit(11)},
      {"interpolateAtSample.vf2.i1", 496, bit(11)},
      {"interpolateAtOffset.vf4.vf2", 497, bit(11)},
  };
  for (const auto &C : Cases) {
    auto *F =
        static_cast<TSlFunction *>(Table->getInnermostLevel()->find(C.Name));
    ASSERT_NE(F, nullptr) << C.Name;
    EXPECT_EQ(F->getBuiltInOp(), C.Op) << C.Name;
    EXPECT_EQ(F->getRequiredExtensions(), C.Ext) << C.Name;
  }
  // Six functions, each for float sizes 1 to 4, make 24 entries. The counter equals the size, so
  // each entry took one id and nothing was numbered before.
  EXPECT_EQ(Table->getInnermostLevel()->size(), 24u);
  EXPECT_EQ(Table->getUniqueIdCounter(), 24u);
}

TEST_F(BuiltInFamiliesTest, BlockMatchingFollowsDeviceSupport) {
  for (bool Supported : {false, true}) {
    // Set before the new table is filled, because the operators are fixed at declaration.
    getBuiltInResources().supported[39] = Supported;
    TSlSymbolTable T;
    T.push();
    InitializeBlockMatch(T);
    // The two match functions come with and without a fifth argument, and both forms share an
    // operator: 540 for SAD and 541 for SSD.
    struct {
      const char *Name;
      int32_t Op;
    } const Cases[] = {
        {"blockMatchSADVORX.s21.vu2.s21.vu2.vu2", 540},
        {"blockMatchSADVORX.s21.vu2.s21.vu2", 540},
        {"blockMatchSSDVORX.s21.vu2.s21.vu2.vu2", 541},
        {"blockMatchSSDVORX.s21.vu2.s21.vu2", 541},
        {"calcBlockInfo.vu2.vu2", 542},
    };
    for (const auto &C : Cases) {
      auto *F = static_cast<TSlFunction *>(T.getInnermostLevel()->find(C.Name));
      ASSERT_NE(F, nullptr) << C.Name;
      // Support changes only the operator. The functions can be found and require extension row 39
      // in both passes.
      EXPECT_EQ(F->getBuiltInOp(), Supported ? C.Op : 0) << C.Name;
      EXPECT_EQ(F->getRequiredExtensions(), bit(39)) << C.Name;
    }
    auto *Info = static_cast<TSlFunction *>(
        T.getInnermostLevel()->find("calcBlockInfo.vu2.vu2"));
    EXPECT_EQ(Info->getReturnType().getBasicType(), uint32_t(EbtUint));
    EXPECT_EQ(Info->getReturnType().getSize(), 2);
    // This is the form with four arguments, so index 3 is its last parameter.
    auto *Sad = static_cast<TSlFunction *>(
        T.getInnermostLevel()->find("blockMatchSADVORX.s21.vu2.s21.vu2"));
    EXPECT_EQ(paramName(Sad->getParameters()[3]), "blockInfo");
  }
}

} // namespace
