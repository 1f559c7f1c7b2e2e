//===- BlockLayoutTest.cpp - Uniform and buffer blocks --------------------===//
//
// Block types, member checks and declarations, and the base alignment of
// struct members. The alignments are compared with the offsets that the
// Khronos reference front end reports for the same blocks (skipped when
// glslangValidator is not installed).
//
//===----------------------------------------------------------------------===//
#include "SemanticFixture.h"

#include "gl_parser/MachineIndependent/TypeSpec.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

// Builds block types straight from type specs and member lists, without parsing any GLSL, and runs
// the parser's block checks on them.
class BlockTest : public SemanticTest {
protected:
  // Follows the GLSL order: mat(3, 2) is mat3x2, three columns of two rows. The column count goes
  // into the type's size argument, the row count last.
  static TSlType mat(int Columns, int Rows) {
    return TSlType(EbtFloat, EvqTemporary, Columns, true, false, Rows);
  }
  static TTypeList *members(std::vector<std::pair<const char *, TSlType>> M) {
    // A block's members have the same form as a struct's fields, so the list is taken from a
    // nameless struct.
    return structOf("", std::move(M)).getStruct();
  }
  static TTypeSpec blockSpec(uint32_t Q, uint32_t Packing = EbpNone,
                             uint32_t Matrix = EmlNone) {
    // The basic type is only a placeholder: makeBlockType() derives the block type from the
    // qualifier. EbpNone and EmlNone mean that no layout was written, which leaves the choice to
    // the defaults.
    TTypeSpec S = TTypeSpec::make(EbtVoid, Q);
    S.blockPacking = Packing;
    S.matrixLayout = Matrix;
    S.position = loc();
    return S;
  }
  // The alignment a struct gets as the member "s" of a block.
  uint32_t alignmentInBlock(const TSlType &Struct, uint32_t Q, uint32_t Packing,
                            uint32_t Matrix = EmlNone) {
    TSlType *Block = P->makeBlockType(
        blockSpec(Q, Packing, Matrix), "B",
        members({{"pad", type(EbtFloat)}, {"s", Struct}}), false);
    return P->checkBlockMember(*Block, 1)->getStructAlignment();
  }
};

TEST_F(BlockTest, PackingOfBlockTypes) {
  const std::string Vulkan =
      line("B", "Vulkan block layout can only be std140 or std430");
  const std::string Ubo430 = line("B", "UBO block layout can not be std430");
  // Without a packing, a block becomes shared outside Vulkan. Under Vulkan it becomes std430 for
  // buffers and push constants and std140 for other uniforms. A packing that is refused is logged,
  // yet the type still carries it.
  struct Case {
    bool Vulkan;
    uint32_t Q;
    uint32_t Packing;
    bool PushConstant;
    uint32_t Expected;
    std::string Log;
  } Cases[] = {
      {false, EvqUniform, EbpNone, false, EbpShared, ""},
      {false, EvqBuffer, EbpNone, false, EbpShared, ""},
      {false, EvqUniform, EbpPacked, false, EbpPacked, ""},
      {false, EvqUniform, EbpStd430, false, EbpStd430, Ubo430},
      {false, EvqBuffer, EbpStd430, false, EbpStd430, ""},
      {true, EvqBuffer, EbpNone, false, EbpStd430, ""},
      {true, EvqUniform, EbpNone, false, EbpStd140, ""},
      {true, EvqUniform, EbpNone, true, EbpStd430, ""},
      {true, EvqUniform, EbpStd430, true, EbpStd430, ""},
      {true, EvqUniform, EbpShared, false, EbpShared, Vulkan},
      {true, EvqBuffer, EbpPacked, false, EbpPacked, Vulkan},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Vulkan << " " << C.Q << " "
                                    << C.Packing << " " << C.PushConstant);
    make(0, 310, C.Vulkan);
    TTypeSpec Spec = blockSpec(C.Q, C.Packing);
    if (C.PushConstant)
      Spec.layoutSelector = ElsPushConstant;
    // Binding and precision are set to values that differ from what an untouched type would likely
    // show, so the checks below can tell where each one ends up.
    Spec.binding = 2;
    Spec.declaredPrecision = EbpMedium;
    TSlType *T =
        P->makeBlockType(Spec, "B", members({{"a", type(EbtFloat)}}), false);
    EXPECT_EQ(T->getBlockPacking(), C.Expected);
    // Taking the log also empties it, so each case is compared with its own messages only.
    EXPECT_EQ(takeLog(), C.Log);
    EXPECT_EQ(T->getBasicType(),
              C.Q == EvqBuffer ? EbtBufferBlock : EbtUniformBlock);
    EXPECT_EQ(T->getQualifier(),
              C.Q == EvqBuffer ? EvqShaderStorageObject : EvqUniformBlock);
    EXPECT_EQ(T->getByte14(), C.PushConstant);
    EXPECT_EQ(T->getMatrixLayout(), EmlColumnMajor);
    EXPECT_EQ(T->getBinding(), 2);
    // The block itself is highp whatever was written; the medium precision of the spec survives
    // only as the declared one.
    EXPECT_EQ(T->getPrecision(), EbpHigh);
    EXPECT_EQ(T->getDeclaredPrecision(), EbpMedium);
    EXPECT_EQ(T->getNameA(), "B");
  }
  // The defaults of the default-block layout declarations.
  make(0, 310);
  // These stand in for a spec that names no layout of its own, as the first block below does.
  P->defaultBlockPacking = EbpStd140;
  P->defaultMatrixLayout = EmlRowMajor;
  TSlType *T = P->makeBlockType(blockSpec(EvqUniform), "B",
                                members({{"a", type(EbtFloat)}}), false);
  EXPECT_EQ(T->getBlockPacking(), EbpStd140);
  EXPECT_EQ(T->getMatrixLayout(), EmlRowMajor);
  T = P->makeBlockType(blockSpec(EvqUniform, EbpPacked, EmlColumnMajor), "B",
                       members({{"a", type(EbtFloat)}}), true);
  // A layout written on the block wins over both defaults set above.
  EXPECT_EQ(T->getBlockPacking(), EbpPacked);
  EXPECT_EQ(T->getMatrixLayout(), EmlColumnMajor);
  // The last argument of makeBlockType() makes the type an array.
  EXPECT_TRUE(T->isArray());
}

TEST_F(BlockTest, MemberChecks) {
  make(0, 300);
  // Of the six members, the first and the last are valid. The four between them each break a
  // different rule, so each message can be traced to one member.
  TSlType BufferMember = type(EbtFloat, 1, EvqBuffer);
  TSlType Bound = type(EbtFloat, 4, EvqUniform);
  Bound.setAuxWord6(3);
  TSlType Packed = type(EbtInt);
  Packed.setBlockPacking(EbpStd140);
  TSlType Memory = mat(3, 3);
  TSlType *Block =
      P->makeBlockType(blockSpec(EvqUniform, EbpStd140, EmlRowMajor), "B",
                       members({{"ok", type(EbtUint, 3, EvqUniform)},
                                {"buf", BufferMember},
                                {"bound", Bound},
                                {"tex", type(13)},
                                {"packed", Packed},
                                {"m", Memory}}),
                       false);
  // The expected text uses the parser's own name for the qualifier rather than a spelling fixed
  // here.
  const std::string Buffer = getQualifierName(EvqBuffer);
  for (uint32_t I = 0; I < 6; ++I)
    P->checkBlockMember(*Block, I);
  // Member lines stand at the member's position.
  auto at = [](std::string L) { return L.replace(7, 3, "9:2"); };
  // at() overwrites the three characters behind the seven of "ERROR: ", which works only while
  // line() puts a position of three characters there. The messages follow the order of the calls,
  // hence the member order.
  EXPECT_EQ(takeLog(),
            at(line(Buffer, "Wrong UBO/SSBO member type qualifier", "buf")) +
                at(line("uniform", "SSBO/UBO member can not take binding id",
                        "bound")) +
                at(line("tex",
                        "ubo/ssbo member type can only be int/uint, float, "
                        "vector, or matrix. It can not be: ",
                        "sampler2D")) +
                at(line("Temporary",
                        "Block layout qualifiers cannot be used on member "
                        "declaration",
                        "packed")));
  // Members take the block's layout; float members the default precision.
  TTypeList &M = *Block->getStruct();
  // Index 5 is the matrix "m", which had neither packing nor matrix layout before it was checked.
  EXPECT_EQ(M[5].type->getBlockPacking(), EbpStd140);
  EXPECT_EQ(M[5].type->getMatrixLayout(), EmlRowMajor);
  EXPECT_EQ(M[5].type->getPrecision(), EbpHigh);
  EXPECT_EQ(M[5].type->getDeclaredPrecision(), EbpHigh);
  // The uint member gets no default precision; its declared precision stays undefined.
  EXPECT_EQ(M[0].type->getDeclaredPrecision(), EbpUndefined);
}

TEST_F(BlockTest, StructMembersAreCopiedBeforeTheyAreChanged) {
  make(0, 310);
  TSlType S = structOf("S", {{"m", mat(2, 2)}});
  // Fetched before the block exists, so that it still points at the struct's own field after the
  // check.
  TSlType *Original = (*S.getStruct())[0].type;
  TSlType *Block =
      P->makeBlockType(blockSpec(EvqBuffer, EbpStd430, EmlRowMajor), "B",
                       members({{"s", S}}), false);
  TSlType *Member = P->checkBlockMember(*Block, 0);
  // The changed copy replaces the entry in the block's member list, and the pointer returned is
  // that same copy. Type pointers taken from the list before the check may therefore be out of
  // date.
  EXPECT_EQ((*Block->getStruct())[0].type, Member);
  EXPECT_EQ((*Member->getStruct())[0].type->getMatrixLayout(), EmlRowMajor);
  // The struct's own declaration keeps its fields as they were.
  EXPECT_EQ(Original->getMatrixLayout(), EmlNone);
  EXPECT_EQ(Original->getBlockPacking(), EbpNone);
}

TEST_F(BlockTest, StructAlignmentPerPacking) {
  make(0, 310);
  // The largest field, vec2, needs 8 bytes under std430, and std140 rounds a struct's alignment up
  // to 16. For shared and packed the result is 4.
  TSlType FloatVec2 =
      structOf("S", {{"a", type(EbtFloat)}, {"b", type(EbtFloat, 2)}});
  // std140 also raises array elements to 16, while std430 keeps the 4 bytes of a float.
  TSlType FloatArray = structOf("S", {{"a", arrayOf(type(EbtFloat), {3})}});
  // Column-major stores three vec2 columns and aligns to 8. Row-major stores two vec3 rows, and a
  // vec3 aligns like a vec4, to 16.
  TSlType Mat3x2 = structOf("S", {{"m", mat(3, 2)}});
  // An empty field list is accepted and yields the smallest alignment of the packing: 16 for
  // std140, 4 for std430.
  TSlType Empty = structOf("S", {});
  // The struct is held by reference, so the types above must outlive the table.
  struct Case {
    const char *Name;
    const TSlType &Struct;
    uint32_t Packing, Matrix, Expected;
  } Cases[] = {
      {"float vec2", FloatVec2, EbpStd140, EmlNone, 16},
      {"float vec2", FloatVec2, EbpStd430, EmlNone, 8},
      {"float vec2", FloatVec2, EbpShared, EmlNone, 4},
      {"float vec2", FloatVec2, EbpPacked, EmlNone, 4},
      {"float[3]", FloatArray, EbpStd140, EmlNone, 16},
      {"float[3]", FloatArray, EbpStd430, EmlNone, 4},
      {"mat3x2 column", Mat3x2, EbpStd430, EmlColumnMajor, 8},
      {"mat3x2 row", Mat3x2, EbpStd430, EmlRowMajor, 16},
      {"empty", Empty, EbpStd140, EmlNone, 16},
      {"empty", Empty, EbpStd430, EmlNone, 4},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Name << " packing " << C.Packing);
    auto *Copy = new TSlType();
    // computeStructAlignment() writes its result into the type it is given. Each case works on a
    // deep copy, because one struct serves several packings.
    deepCopyType(*Copy, C.Struct);
    P->computeStructAlignment(*Copy, C.Packing, C.Matrix);
    EXPECT_EQ(Copy->getStructAlignment(), C.Expected);
  }
  EXPECT_EQ(takeLog(), "");

  // A field that no block may hold is reported with alignment 4.
  TSlType Bad = structOf("S", {{"t", type(13)}});
  // An unsuitable field is logged but does not stop the computation, so the struct still ends up
  // with a usable alignment.
  P->computeStructAlignment(Bad, EbpStd430, EmlNone);
  EXPECT_EQ(Bad.getStructAlignment(), 4u);
  EXPECT_EQ(takeLog(), "ERROR: 9:2: 't' : ubo/ssbo member type can only be "
                       "int/uint, float, vector, or matrix. It can not be:  "
                       "sampler2D\n");
  // Impossible shapes end the request.
  TSlType NoFields(EbtStruct);
  // A struct type with no field list at all is not the same as the empty list above: this one
  // throws, that one is aligned.
  EXPECT_THROW(P->computeStructAlignment(NoFields, EbpStd140, EmlNone),
               vgpu::FatalError);
  // A vector of five components has no alignment rule, so this throws instead of logging a
  // message.
  TSlType Wide = structOf("S", {{"v", type(EbtFloat, 5)}});
  EXPECT_THROW(P->computeStructAlignment(Wide, EbpStd430, EmlNone),
               vgpu::FatalError);
}

TEST_F(BlockTest, BlockWithoutInstanceDeclaresItsMembers) {
  make(0, 310);
  P->declareBlockWithoutInstance(
      blockSpec(EvqUniform, EbpStd140), "Lights",
      members({{"color", type(EbtFloat, 4)},
               {"count", type(EbtInt)},
               {"s", structOf("S", {{"x", type(EbtFloat)}})}}),
      loc());
  EXPECT_EQ(takeLog(), "");
  TSlVariable *Block = variable("Lights");
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Block->getVariableKind(), uint32_t(EvkUniformBlock));
  EXPECT_EQ(Block->getType().getBasicType(), EbtUniformBlock);
  // Only the block joins the interface variables; its members are reached through it and are not
  // listed on their own.
  EXPECT_EQ(P->interfaceVariables, std::vector<TSlVariable *>{Block});
  const char *Names[] = {"color", "count", "s"};
  for (int I = 0; I < 3; ++I) {
    TSlVariable *M = variable(Names[I]);
    ASSERT_NE(M, nullptr) << Names[I];
    EXPECT_EQ(M->getVariableKind(), uint32_t(EvkUniformBlock));
    EXPECT_EQ(M->getType().getQualifier(), EvqUniformBlockMember);
    // A member variable leads back to its storage by block symbol and index, so "s" is member 2 of
    // Lights. Reordering the list without updating the indices would break that link.
    EXPECT_EQ(M->getType().getBlockSymbol(), Block);
    EXPECT_EQ(M->getType().getMemberIndex(), I);
  }
  EXPECT_EQ(variable("color")->getType().getSize(), 4);
  EXPECT_TRUE(variable("s")->getType().isStruct());
  // The member qualifier is set on the types in the block's own list as well, not just on the
  // variables declared for the members.
  EXPECT_EQ((*Block->getType().getStruct())[0].type->getQualifier(),
            EvqUniformBlockMember);

  // A member name taken by a second block is a redefinition.
  P->declareBlockWithoutInstance(
      blockSpec(EvqBuffer), "Other",
      members({{"count", type(EbtUint)}, {"fresh", type(EbtUint)}}), loc());
  // Only the clashing member is reported. The declaration carries on behind it, which is why
  // "fresh" exists below.
  EXPECT_EQ(takeLog(), "ERROR: 9:2: 'count' : redefinition \n");
  EXPECT_EQ(variable("fresh")->getVariableKind(), uint32_t(EvkBufferBlock));
  EXPECT_EQ(variable("fresh")->getType().getQualifier(), EvqBufferBlockMember);
}

TEST_F(BlockTest, InstancesAndInstanceArrays) {
  make(0, 310);
  // Two names are declared here: the block name "Data" and the instance "data". They differ in
  // case and live side by side.
  P->declareBlockInstance(blockSpec(EvqBuffer, EbpStd430), "Data",
                          members({{"v", type(EbtFloat, 4)}}), "data", loc(),
                          loc());
  EXPECT_EQ(takeLog(), "");
  TSlSymbol *Name = Table->find("Data");
  ASSERT_NE(Name, nullptr);
  // The block name is entered as a user type, not as an ordinary variable.
  EXPECT_TRUE(static_cast<TSlVariable *>(Name)->isUserType());
  TSlVariable *Data = variable("data");
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Data->getVariableKind(), uint32_t(EvkBufferBlock));
  EXPECT_EQ(Data->getType().getBlockPacking(), EbpStd430);
  // With an instance name, members are reachable only through the instance, so "v" is not visible
  // by itself.
  EXPECT_EQ(variable("v"), nullptr);

  P->declareBlockInstance(blockSpec(EvqUniform), "Data",
                          members({{"w", type(EbtFloat)}}), "other", loc(),
                          loc());
  // The clash is on the block name; the instance name "other" was still free.
  EXPECT_EQ(takeLog(), line("Data", "redefinition", "UBO"));

  auto sizes = [](std::vector<uint32_t> S) {
    return newPoolObject<TArraySizes>(S.begin(), S.end());
  };
  // Read before the declaration, because the check further down measures how many ids the array
  // takes.
  uint32_t Before = Table->getUniqueIdCounter();
  P->declareBlockInstanceArray(blockSpec(EvqUniform), "Arr",
                               members({{"w", type(EbtFloat)}}), "arr",
                               sizes({3}), loc(), loc());
  EXPECT_EQ(takeLog(), "");
  TSlVariable *Arr = variable("arr");
  ASSERT_NE(Arr, nullptr);
  EXPECT_TRUE(Arr->getType().isArray());
  EXPECT_EQ(Arr->getType().getArraySize(), 3);
  // The name, the variable and one id per element.
  EXPECT_EQ(Table->getUniqueIdCounter(), Before + 2 + 3);

  // Other shapes fail with a message of their own.
  P->declareBlockInstanceArray(blockSpec(EvqUniform), "Two",
                               members({{"w", type(EbtFloat)}}), "two",
                               sizes({2, 2}), loc(), loc());
  // Two dimensions are refused, even though both sizes are valid by themselves.
  EXPECT_EQ(takeLog(),
            line("two", "block instance arrays must have one dimension"));
  P->declareBlockInstanceArray(blockSpec(EvqUniform), "Zero",
                               members({{"w", type(EbtFloat)}}), "zero",
                               sizes({0}), loc(), loc());
  EXPECT_EQ(takeLog(), line("zero", "block instance array size must not be 0"));
  // The shape is refused before the block name is entered, so nothing of "Two" is left in the
  // table.
  EXPECT_EQ(Table->find("Two"), nullptr);
  EXPECT_EQ(variable("zero"), nullptr);
}

//===----------------------------------------------------------------------===//
// Comparison with the reference front end.
//===----------------------------------------------------------------------===//

std::string runReference(const std::string &Source, const char *Stage) {
  // An empty string stands for a reference that could not be run. It parses to an empty offset
  // map, on which the caller's lookups then fail.
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
    return "";
  // mkdtemp() writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char Dir[] = "/tmp/vglc-blocksXXXXXX";
  if (!mkdtemp(Dir))
    return "";
  // The file extension tells glslangValidator which shader stage it gets.
  std::string Path = std::string(Dir) + "/block." + Stage;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(Path) << Source;
  // The options link the shader and print its reflection. Error output is merged in, so it lands
  // in the same string.
  std::string Command = "glslangValidator -q -l " + Path + " 2>&1";
  std::string Out;
  if (FILE *F = popen(Command.c_str(), "r")) {
    char Buf[512];
    // The buffer is not null-terminated, so exactly the N bytes read are appended; a count of 0
    // ends the loop.
    while (size_t N = fread(Buf, 1, sizeof(Buf), F))
      Out.append(Buf, N);
    pclose(F);
  }
  // The file has to go first, since rmdir() removes only an empty directory.
  std::remove(Path.c_str());
  rmdir(Dir);
  return Out;
}

// "B.s.a: offset 16, ..." lines to name -> offset.
std::map<std::string, int> offsets(const std::string &Reflection) {
  std::map<std::string, int> Out;
  std::istringstream In(Reflection);
  std::string Line;
  while (std::getline(In, Line)) {
    size_t Colon = Line.find(": offset ");
    // The separator is 9 characters long, so the number starts at Colon + 9, and atoi stops at the
    // comma: "B0.s.a: offset 16, ..." gives "B0.s.a" -> 16. Other lines are ignored.
    if (Colon != std::string::npos)
      Out[Line.substr(0, Colon)] = std::atoi(Line.c_str() + Colon + 9);
  }
  return Out;
}

TEST_F(BlockTest, AlignmentsAgreeWithReferenceReflection) {
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "glslangValidator is not installed";
  make(0, 310);

  TSlType T = structOf("T", {{"x", type(EbtFloat)}, {"y", type(EbtFloat, 3)}});
  TSlType U = structOf("U", {{"x", type(EbtFloat)}, {"y", type(EbtFloat, 2)}});
  TSlType V = structOf("V", {{"x", type(EbtFloat)}, {"m", mat(2, 3)}});
  // The GLSL text and the struct built by hand must describe the same fields. Nested is how the
  // shader reaches the inner struct, or null without one; where there is one, it has to be the
  // second field.
  struct Case {
    const char *Glsl;
    TSlType Struct;
    const char *Nested;
  } Cases[] = {
      {"struct S { float a; vec2 b; };",
       structOf("S", {{"a", type(EbtFloat)}, {"b", type(EbtFloat, 2)}}),
       nullptr},
      {"struct S { float a; float c[3]; };",
       structOf("S",
                {{"a", type(EbtFloat)}, {"c", arrayOf(type(EbtFloat), {3})}}),
       nullptr},
      {"struct S { float a; mat3x2 m; };",
       structOf("S", {{"a", type(EbtFloat)}, {"m", mat(3, 2)}}), nullptr},
      {"struct S { float a; mat2x3 m; };",
       structOf("S", {{"a", type(EbtFloat)}, {"m", mat(2, 3)}}), nullptr},
      {"struct S { float a; mat2 m[2]; };",
       structOf("S", {{"a", type(EbtFloat)}, {"m", arrayOf(mat(2, 2), {2})}}),
       nullptr},
      {"struct S { float a; ivec2 i; uvec3 u; };",
       structOf("S", {{"a", type(EbtFloat)},
                      {"i", type(EbtInt, 2)},
                      {"u", type(EbtUint, 3)}}),
       nullptr},
      {"struct T { float x; vec3 y; }; struct S { float a; T t; };",
       structOf("S", {{"a", type(EbtFloat)}, {"t", T}}), "t"},
      {"struct U { float x; vec2 y; }; struct S { float a; U t[2]; };",
       structOf("S", {{"a", type(EbtFloat)}, {"t", arrayOf(U, {2})}}), "t[0]"},
      {"struct V { float x; mat2x3 m; }; struct S { float a; V t; };",
       structOf("S", {{"a", type(EbtFloat)}, {"t", V}}), "t"},
  };
  // A layout's index doubles as its block number and binding, so the order here ties the shader
  // text to the reflection names.
  struct Layout {
    const char *Glsl;
    uint32_t Q, Packing, Matrix;
  } Layouts[] = {
      {"std140, column_major", EvqUniform, EbpStd140, EmlColumnMajor},
      {"std140, row_major", EvqUniform, EbpStd140, EmlRowMajor},
      {"std430, column_major", EvqBuffer, EbpStd430, EmlColumnMajor},
      {"std430, row_major", EvqBuffer, EbpStd430, EmlRowMajor},
  };
  int Compared = 0;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Glsl);
    // One shader per struct, one block per layout.
    std::string Source =
        std::string("#version 310 es\nprecision highp float;\n") + C.Glsl +
        "\nout vec4 o;\n";
    // main() reads a member of every block, which keeps all of them active and so present in the
    // reflection.
    std::string Uses;
    for (int I = 0; I < 4; ++I) {
      const Layout &L = Layouts[I];
      std::string N = std::to_string(I);
      // For the first layout this gives "layout(std140, column_major, binding = 0) uniform B0 {
      // float pad; S s; } b0;".
      Source += "layout(" + std::string(L.Glsl) + ", binding = " + N + ") " +
                (L.Q == EvqUniform ? "uniform" : "buffer") + " B" + N +
                " { float pad; S s; } b" + N + ";\n";
      Uses += " + b" + N + ".s.a";
      if (C.Nested)
        Uses += " + b" + N + ".s." + C.Nested + ".x";
    }
    Source += "void main() { o = vec4(0.0" + Uses + "); }\n";
    std::map<std::string, int> Ref = offsets(runReference(Source, "frag"));

    for (int I = 0; I < 4; ++I) {
      const Layout &L = Layouts[I];
      SCOPED_TRACE(L.Glsl);
      // Reflection uses the block name "B0", whereas the shader text goes through the instance
      // "b0".
      std::string Prefix = "B" + std::to_string(I) + ".s.";
      // A shader that did not compile has no such entry, so its source is printed and the test
      // ends instead of comparing with a default 0.
      ASSERT_TRUE(Ref.count(Prefix + "a")) << Source;
      TSlType *Block = P->makeBlockType(
          blockSpec(L.Q, L.Packing, L.Matrix), "B",
          members({{"pad", type(EbtFloat)}, {"s", C.Struct}}), false);
      // Works on a copy of the struct, so C.Struct can be used again for the next layout.
      TSlType *S = P->checkBlockMember(*Block, 1);
      // After a float pad a struct starts at its alignment.
      EXPECT_EQ(int(S->getStructAlignment()), Ref[Prefix + "a"]);
      if (C.Nested) {
        // The key is "t.x" for the array case too, although its shader reads t[0].x.
        std::string Key = Prefix + "t.x";
        ASSERT_TRUE(Ref.count(Key)) << Source;
        const TSlType *Inner = (*S->getStruct())[1].type;
        // The same reasoning one level down: "a" is a float at the start of S, so the distance
        // from it to the first field of "t" is the alignment of the inner struct.
        EXPECT_EQ(int(Inner->getStructAlignment()),
                  Ref[Key] - Ref[Prefix + "a"]);
      }
      ++Compared;
    }
  }
  EXPECT_EQ(takeLog(), "");
  // Nine structs times four layouts, which shows that no combination was passed over.
  EXPECT_EQ(Compared, 36);
}

} // namespace
