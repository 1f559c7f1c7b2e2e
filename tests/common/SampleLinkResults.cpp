//===- SampleLinkResults.cpp - Link results built for tests ---------------===//
#include "SampleLinkResults.h"

#include "MetadataBlockBuilder.h"

#include "gl_core/Context.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/VGPU/ClientHandles.h"

#include <cstring>

namespace vglc_test {

namespace {

// Object shader types by stage code.
uint32_t objectTypeOf(uint32_t Stage) {
  // The index is the stage code and the value is the number singleElement tests for: stage 4 gives
  // 1 and so gets the SECT_PS_INFO record. Codes from 6 up give 0, which matches no per-stage
  // record.
  static const uint32_t Types[6] = {0, 4, 5, 3, 1, 2};
  return Stage < 6 ? Types[Stage] : 0;
}

// Whether the object writer gives section Type one element in a stage of
// object shader type Shader.
bool singleElement(uint32_t Type, uint32_t Shader) {
  // The first six types get a record in every object. The five cases after them each belong to one
  // shader type, so an object holds at most one of those.
  switch (Type) {
  case vcc::SECT_SHADER_INFO:
  case vcc::SECT_INSTR_STATS:
  case vcc::SECT_STAGE_INFO:
  case vcc::SECT_PREALLOC_CODE:
  case vcc::SECT_RESUME_COUNT:
  case vcc::SECT_CB_USAGE:
    return true;
  case vcc::SECT_PS_INFO:
    return Shader == 1;
  case vcc::SECT_CS_INFO:
    return Shader == 2;
  case vcc::SECT_GS_INFO:
    return Shader == 3;
  case vcc::SECT_HS_INFO:
    return Shader == 4;
  case vcc::SECT_DS_INFO:
    return Shader == 5;
  default:
    return false;
  }
}

// An object laid out as the object writer does: Payload bytes of code
// (8-byte instructions), the single-element records of the stage zeroed,
// every other section empty.
std::vector<uint8_t> makeObject(uint32_t Stage, uint32_t Payload,
                                uint32_t Seed) {
  uint32_t Shader = objectTypeOf(Stage);
  vcc::ShaderObjectSectionEntry Table[vcc::NumShaderSections];
  // Counts and sizes must be final before the layout call, since placement depends on them. A
  // Payload of 64 gives the code section 8 elements and 64 bytes.
  for (uint32_t T = 0; T != vcc::NumShaderSections; ++T) {
    Table[T].type = T;
    Table[T].elementSize = vcc::getSectionElementSize(T);
    // A type whose element size is 0 stays empty even if singleElement names it, so no entry
    // claims one element of no bytes.
    bool One = singleElement(T, Shader) && Table[T].elementSize;
    Table[T].count = T == vcc::SECT_SHADER_CODE ? Payload / 8 : One ? 1 : 0;
    Table[T].size = T == vcc::SECT_SHADER_CODE ? Payload
                    : One                      ? Table[T].elementSize
                                               : 0;
  }
  // The layout fills in the offsets, so the table entries can be written and the code bytes placed
  // only after it.
  uint32_t Total = vcc::layoutShaderSections(Table);
  std::vector<uint8_t> Object(Total, 0);
  vcc::ShaderObjectHeader H;
  H.shaderType = Shader;
  vcc::writeShaderObjectHeader(H, Object.data());
  for (uint32_t T = 0; T != vcc::NumShaderSections; ++T)
    vcc::writeShaderSectionEntry(Table[T],
                                 Object.data() + vcc::ShaderObjectHeaderSize +
                                     T * vcc::ShaderSectionEntrySize);
  const vcc::ShaderObjectSectionEntry &Code = Table[vcc::SECT_SHADER_CODE];
  // Seed tells the stages' code apart: seed 1 gives bytes 31, 32, 33 and so on, seed 2 starts at
  // 62, and values wrap at 256.
  for (uint32_t B = 0; B < Code.size; ++B)
    Object[Code.offset + B] = uint8_t(Seed * 31 + B);
  return Object;
}

// Strings is a deque, so the pointer stays valid while more strings are appended. Growth of a
// vector would move short strings, whose characters can lie inside the string object.
char *keepString(SampleShader &S, const std::string &Text) {
  return S.Strings.emplace_back(Text).data();
}

// Numbers come from one running counter, so neighbouring fields differ and a swapped or dropped
// word shows in a comparison. Which optional pointers a record gets depends on its index, so three
// records per kind cover both set and null ones.
void buildSymbols(SampleShader &S, const SampleShaderShape &Shape,
                  uint32_t Seed) {
  VGLC_GLSL_SYMBOLDATA &D = S.Record.symbols;
  // With seed 1 the first record takes 1001 to 1017 through Fields, 1018 as its binding and 1019
  // above the low byte of typeWord.
  uint32_t Value = Seed * 1000 + 1;
  VGLC_GLSL_SYMBOL *FirstBlock = nullptr;
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    uint32_t N = (Shape.KindMask >> K & 1) ? Shape.RecordsPerKind : 0;
    if (N == 0)
      continue;
    // The spare last record stays unfilled and makes the allocated count differ from the active
    // one. The vector gets its full size at once because other records keep pointers to its
    // elements.
    std::vector<VGLC_GLSL_SYMBOL> &Array = S.Arrays.emplace_back(N + 1);
    D.symbols[K] = Array.data();
    D.active[K] = N;
    D.allocated[K] = N + 1;
    for (uint32_t I = 0; I < N; ++I) {
      VGLC_GLSL_SYMBOL &R = Array[I];
      // Record 1 of kind 2 under seed 1 is named s1k2_1x; the tail of x characters varies the
      // string lengths.
      std::string Name = "s" + std::to_string(Seed) + "k" + std::to_string(K) +
                         "_" + std::to_string(I) + std::string(I % 9, 'x');
      R.name = keepString(S, Name);
      if (I % 2 == 0)
        R.ioBlockName = keepString(S, "Block" + std::to_string(K));
      if (K == 2 && I == 0)
        R.structName = keepString(S, "S");
      uint32_t *Fields[] = {&R.flags,     &R.linkWord,      &R.word8,
                            &R.arraySize, &R.declaredLength, &R.descriptorOffset[0],
                            &R.descriptorOffset[1], &R.auxiliary, &R.location,
                            &R.elementCount, &R.bindingStride, &R.structIndex,
                            &R.slots,     &R.layoutWord,    &R.kindWord,
                            &R.kindWord2, &R.textureFormat};
      for (uint32_t *F : Fields)
        *F = Value++;
      R.binding = int32_t(Value++);
      // The low byte of typeWord is the length of the arraySizes list, and
      // describeSymbolDataDifference relies on that. Records cycle through 0, 1 and 2 sizes; with
      // 0 the pointer stays null.
      uint32_t Dims = (I % 3);
      R.typeWord = (Value++ << 8) | Dims;
      if (Dims) {
        std::vector<uint32_t> &List = S.Lists.emplace_back();
        for (uint32_t J = 0; J < Dims; ++J)
          List.push_back(Value++);
        // Taken after the last push_back, which could still have moved the elements.
        R.arraySizes = List.data();
      }
      // The parent lies in another kind's array, or is null when KindMask leaves out kind 2.
      // Records after the first also refer to the first record of their own kind, so links across
      // and within arrays both occur.
      if (K == 9 || K == 10) {
        VGLC_GLSL_BLOCK_MEMBER &M = S.Members.emplace_back();
        M.parent = FirstBlock;
        M.second = I > 0 ? &Array[0] : nullptr;
        // Negative, so that a lost sign shows as a difference.
        M.secondValue = -int32_t(Value++);
        M.offset = Value++;
        M.size = Value++;
        M.stride[0] = Value++;
        M.stride[1] = Value++;
        M.layoutKind = Value++;
        R.blockMember = &M;
      }
      if (I % 2 == 1) {
        VGLC_GLSL_SYMBOL_DESCRIPTION &Desc = S.Descriptions.emplace_back();
        Desc = {Value, Value + 1, Value + 2, Value + 3};
        Value += 4;
        R.description = &Desc;
      }
    }
    // Kinds are visited in ascending order, so this is set before kinds 9 and 10 use it as a
    // parent.
    if (K == 2)
      FirstBlock = &Array[0];
  }
}

} // namespace

// Members are destroyed after this body, so each handle is released while the list it was
// registered for still exists. A handle of 0 was never registered.
SampleLinkResult::~SampleLinkResult() {
  for (SampleShader &S : Shaders)
    for (uint32_t H : S.TfHandles)
      if (H)
        vgpu::releaseClientBlock(H);
}

// Records, pieces and the request hold raw pointers into the sample. It therefore lives on the
// heap, its shaders sit in a deque, and its buffers must not be resized afterwards.
std::unique_ptr<SampleLinkResult>
buildSampleLinkResult(const SampleProgramShape &Shape) {
  auto Sample = std::make_unique<SampleLinkResult>();
  uint32_t Seed = 0;
  for (const SampleShaderShape &Stage : Shape.Shaders) {
    SampleShader &S = Sample->Shaders.emplace_back();
    ++Seed;
    S.Object = makeObject(Stage.Stage, Stage.ObjectBytes, Seed);
    MetadataBlockBuilder Tree(vcc::hwShaderStageLayout(Stage.Stage));
    Tree.writeWord(28, Stage.Stage);
    Tree.writeWord(32, Stage.Binning ? 1 : 0);
    S.Tree = Tree.finish();
    uint32_t At = vglc::getStageInfoOffset(Stage.Stage);
    // Five words are written from At, hence the 20 bytes. If the offset is 0 or the tree is too
    // short, the lists stay empty and the handles 0, whatever feedback the shape asks for.
    if (At && At + 20 <= S.Tree.size()) {
      // Each output takes six numbers and each buffer two: a third stage with 3 outputs and 2
      // buffers gets 300 to 317 and 600 to 603.
      for (uint32_t I = 0; I < 6 * Stage.TfOutputs; ++I)
        S.TfOutputs.push_back(Seed * 100 + I);
      for (uint32_t I = 0; I < 2 * Stage.TfBuffers; ++I)
        S.TfBuffers.push_back(Seed * 200 + I);
      // Registered only once the list is complete, because growth could change its address. The
      // tree then stores the 32-bit handle in place of a pointer.
      if (!S.TfOutputs.empty())
        S.TfHandles[0] = vgpu::registerClientBlock(S.TfOutputs.data());
      if (!S.TfBuffers.empty())
        S.TfHandles[1] = vgpu::registerClientBlock(S.TfBuffers.data());
      setBlockWord(S.Tree, At, 0x51 + Seed);
      setBlockWord(S.Tree, At + 4, Stage.TfOutputs);
      setBlockWord(S.Tree, At + 8, Stage.TfBuffers);
      setBlockWord(S.Tree, At + 12, S.TfHandles[0]);
      setBlockWord(S.Tree, At + 16, S.TfHandles[1]);
    }
    S.Record.metadata = reinterpret_cast<uint32_t *>(S.Tree.data());
    S.Record.shaderVersion = Shape.Flags.KindWord;
    buildSymbols(S, Stage, Seed);
  }
  uint32_t N = 0;
  for (SampleShader &S : Sample->Shaders) {
    Sample->Result.hwShaders[N++] = &S.Record;
    Sample->Pieces.push_back({S.Object.data(), uint32_t(S.Object.size())});
  }
  Sample->Result.word0 = N;
  for (uint32_t I = 0; I < Shape.DriverDataBytes; ++I)
    Sample->DriverData.push_back(uint8_t(0xD0 + I));
  // The data() of an empty vector need not be null, so the absent case is spelled out.
  Sample->Request.driverBinaryData =
      Sample->DriverData.empty() ? nullptr : Sample->DriverData.data();
  Sample->Request.driverBinaryDataSize = uint32_t(Sample->DriverData.size());
  if (Shape.WithProgramObject) {
    // Seed 77 makes the code start at byte 83 (77 * 31 modulo 256), unlike the first five stages,
    // which start at 31, 62, 93, 124 and 155.
    Sample->ProgramObject = makeObject(VGLC_STAGE_VERTEX, 24, 77);
    Sample->ProgramObjectPiece = {Sample->ProgramObject.data(),
                                  uint32_t(Sample->ProgramObject.size())};
  }
  Sample->InfoLog = Shape.InfoLog;
  Sample->Flags = Shape.Flags;
  return Sample;
}

// Four stage sets in six variants each give 24 shapes.
std::vector<SampleProgramShape> sampleProgramShapes() {
  std::vector<SampleProgramShape> Shapes;
  const uint32_t V = VGLC_STAGE_VERTEX, F = VGLC_STAGE_FRAGMENT;
  // Values are positional: stage, binning, records per kind, kind mask, feedback outputs, feedback
  // buffers. Omitted ones keep their defaults, so a bare {F} has one record in each of kinds 0 to
  // 18.
  const std::vector<std::vector<SampleShaderShape>> Stages = {
      {{VGLC_STAGE_COMPUTE}},
      {{V, false, 1, 0x7FFFF, 2, 1}, {F}},
      {{V, false, 2, 0x3, 0, 0}, {V, true, 1, 0x3}, {F, false, 1, 0x3}},
      {{V, false, 1, 0x18003, 1, 1},
       {VGLC_STAGE_TESS_CONTROL, false, 1, 0x6003},
       {VGLC_STAGE_TESS_EVAL, false, 1, 0x6003, 3, 2},
       {VGLC_STAGE_GEOMETRY, false, 1, 0x3, 1, 1},
       {F, false, 3, 0x7FFFF}},
  };
  for (const auto &S : Stages)
    for (unsigned Variant = 0; Variant < 6; ++Variant) {
      SampleProgramShape P;
      P.Shaders = S;
      // Variants 1 and 3 raise every kind to three records and variant 5 removes all symbols; even
      // variants keep the counts listed above.
      if (Variant & 1)
        for (SampleShaderShape &Sh : P.Shaders)
          Sh.RecordsPerKind = Variant == 5 ? 0 : 3;
      // The options switch at different variants, so they occur in different mixes: variant 1 has
      // a log but no driver data, variant 3 has driver data and a program object but no log.
      P.DriverDataBytes = Variant >= 2 ? 13 : 0;
      P.WithProgramObject = Variant == 3 || Variant == 4;
      P.InfoLog = Variant % 3 == 0 ? "" : "WARNING: 0:1: sample log line\n";
      P.Flags.KindWord = Variant % 3;
      P.Flags.FirstFlag = Variant == 4 ? 0x12 : 0;
      P.Flags.ShaderFlagBits = Variant * 5;
      P.Flags.SecondWord = Variant == 2 ? 2 : 0;
      // Set only for the three-shader set, the one with the binning vertex shader, in variants 0,
      // 2 and 4.
      P.Flags.SingleCommandStream = S.size() == 3 && Variant % 2 == 0;
      P.Flags.SpirvFlag = Variant == 5 ? 0x41 : 0;
      Shapes.push_back(std::move(P));
    }
  return Shapes;
}

std::vector<uint8_t> writeSampleProgramBinary(void *Handle,
                                              SampleLinkResult &Sample) {
  auto *Ctx = static_cast<vglc::Context *>(Handle);
  VGLC_LINKPROGRAM_RESULT &R = Sample.Result;
  const vglc::BinaryPiece *Object =
      Sample.ProgramObject.empty() ? nullptr : &Sample.ProgramObjectPiece;
  if (vglc::writeProgramBinary(Ctx, &Sample.Request, Sample.Pieces.data(),
                               Object, Sample.Flags, &R, Sample.InfoLog) != 0)
    return {};
  const auto *B = static_cast<const uint8_t *>(R.programBinary);
  // The bytes are copied before the block goes back through the context's free callback. Clearing
  // the pointer and size afterwards leaves no stale pointer in Sample.
  std::vector<uint8_t> Bytes(B, B + R.programBinarySize);
  Ctx->getFreeCallback()(Ctx->getClientHandle(), R.programBinary);
  R.programBinary = nullptr;
  R.programBinarySize = 0;
  return Bytes;
}

std::string describeSymbolDataDifference(const VGLC_GLSL_SYMBOLDATA &A,
                                         const VGLC_GLSL_SYMBOLDATA &B) {
  // Null is spelled out so that a missing string and an empty one count as different.
  auto Text = [](const char *S) { return S ? std::string(S) : "<null>"; };
  // The two sides live in different memory, so pointers to records are compared by position, such
  // as 2:0 for the first record of kind 2.
  auto IndexIn = [](const VGLC_GLSL_SYMBOLDATA &D,
                    const VGLC_GLSL_SYMBOL *P) -> std::string {
    if (!P)
      return "none";
    for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
      for (uint32_t I = 0; I < D.active[K]; ++I)
        if (&D.symbols[K][I] == P)
          return std::to_string(K) + ":" + std::to_string(I);
    return "outside";
  };
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K) {
    std::string Where = "kind " + std::to_string(K);
    // Equal counts let one index walk both sides. The allocated counts are not compared, so spare
    // room makes no difference.
    if (A.active[K] != B.active[K])
      return Where + ": active count";
    for (uint32_t I = 0; I < A.active[K]; ++I) {
      const VGLC_GLSL_SYMBOL &X = A.symbols[K][I], &Y = B.symbols[K][I];
      std::string At = Where + " record " + std::to_string(I) + ": ";
      if (Text(X.name) != Text(Y.name) ||
          Text(X.ioBlockName) != Text(Y.ioBlockName) ||
          Text(X.structName) != Text(Y.structName))
        return At + "strings";
      const uint32_t WX[19] = {X.flags, X.linkWord, X.word8, X.arraySize,
                               X.declaredLength, X.descriptorOffset[0],
                               X.descriptorOffset[1], X.auxiliary,
                               uint32_t(X.binding), X.location, X.elementCount,
                               X.bindingStride, X.structIndex, X.slots,
                               X.typeWord, X.layoutWord, X.kindWord,
                               X.kindWord2, X.textureFormat};
      const uint32_t WY[19] = {Y.flags, Y.linkWord, Y.word8, Y.arraySize,
                               Y.declaredLength, Y.descriptorOffset[0],
                               Y.descriptorOffset[1], Y.auxiliary,
                               uint32_t(Y.binding), Y.location, Y.elementCount,
                               Y.bindingStride, Y.structIndex, Y.slots,
                               Y.typeWord, Y.layoutWord, Y.kindWord,
                               Y.kindWord2, Y.textureFormat};
      // Reported numbers start at 6, so index 2 is word 8 and typeWord, at index 14, is word 20.
      for (unsigned W = 0; W < 19; ++W)
        if (WX[W] != WY[W])
          return At + "word " + std::to_string(6 + W);
      // Checked first so that the loop below may index both lists. Their lengths agree too, as
      // typeWord was compared among the words above.
      if (!X.arraySizes != !Y.arraySizes)
        return At + "array-size list";
      for (uint32_t J = 0; X.arraySizes && J < (X.typeWord & 0xFF); ++J)
        if (X.arraySizes[J] != Y.arraySizes[J])
          return At + "array size " + std::to_string(J);
      const auto *MX = static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(X.blockMember);
      const auto *MY = static_cast<const VGLC_GLSL_BLOCK_MEMBER *>(Y.blockMember);
      if (!MX != !MY)
        return At + "block member";
      if (MX && (MX->secondValue != MY->secondValue || MX->offset != MY->offset ||
                 MX->size != MY->size || MX->stride[0] != MY->stride[0] ||
                 MX->stride[1] != MY->stride[1] ||
                 MX->layoutKind != MY->layoutKind ||
                 IndexIn(A, MX->parent) != IndexIn(B, MY->parent) ||
                 IndexIn(A, MX->second) != IndexIn(B, MY->second)))
        return At + "block member fields";
      const auto *DX =
          static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(X.description);
      const auto *DY =
          static_cast<const VGLC_GLSL_SYMBOL_DESCRIPTION *>(Y.description);
      // Two null descriptions agree; memcmp runs only when both are present.
      if (!DX != !DY ||
          (DX && std::memcmp(DX, DY, sizeof(VGLC_GLSL_SYMBOL_DESCRIPTION)) != 0))
        return At + "description";
    }
  }
  return "";
}

} // namespace vglc_test
