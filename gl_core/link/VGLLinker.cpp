//===- VGLLinker.cpp - The linker of programs compiled from SPIR-V -------===//
//
// A stage either keeps its stored module or, when its compile waited for
// link-time values, the SPIR-V words: those are compiled again here with the
// program's specialization values. Structural faults of the stored data and
// of the front end's metadata are internal errors; the other failures
// return 4 and leave their lines to the steps that found them. Without
// bind groups the storage blocks and images take read-write slots as in a
// GLSL program.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/VGLLinker.h"

#include "gl_core/IRShaderBinary.h"
#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using namespace vglc;

namespace {

constexpr const char *PerVertexTypeList = "vgpu.gl.per.vertex.type";
constexpr const char *TransformFeedbackList = "tarn.transform.feedback";
// On a captured block array, this bit makes the outermost dimension select the buffer instead of
// an offset within one buffer.
constexpr uint32_t QualSpreadBlockArrayBit = 1u << 25;
// Built-in outputs can be captured only when they carry this bit; ordinary outputs need no such
// mark.
constexpr uint32_t QualOfferedToCaptureBit = 1u << 31;

// Copying the bytes lets callers read at any offset, with no demand on alignment.
uint32_t readWord(const uint8_t *P) {
  uint32_t W;
  std::memcpy(&W, P, 4);
  return W;
}

// The SPIR-V words of a source record of Size bytes: the first section of
// kind 1. A record without one is an internal error, and so is a section
// table or a section outside the record.
void findSpirvSection(const void *Record, uint32_t Size, const uint8_t *&Words,
                      uint32_t &Bytes) {
  const auto *B = static_cast<const uint8_t *>(Record);
  VGPU_ASSERT(Size >= BhSectionTable + 4, "SPIR-V source record too short");
  uint32_t Count = readWord(B + BhSectionCount);
  uint32_t Table = readWord(B + BhSectionTable);
  for (uint32_t I = 0; I < Count; ++I) {
    // The sums are made in 64 bits so that a large table offset or index cannot wrap around and
    // pass the bounds test. An offset of 0xFFFFFFF0 plus one entry stays above Size here, where 32
    // bits could give a small number.
    uint64_t Entry = uint64_t(Table) + uint64_t(I) * BinarySectionEntrySize;
    VGPU_ASSERT(Entry + BinarySectionEntrySize <= Size,
                "section table outside the SPIR-V source record");
    if (readWord(B + Entry + BsType) != SectionSource)
      continue;
    uint32_t Offset = readWord(B + Entry + BsOffset);
    uint32_t Length = readWord(B + Entry + BsSize);
    VGPU_ASSERT(uint64_t(Offset) + Length <= Size,
                "SPIR-V section outside its source record");
    // The result points into the record and is no copy, so the record must outlive its use.
    Words = B + Offset;
    Bytes = Length;
    return;
  }
  VGPU_UNREACHABLE("SPIR-V source record without its SPIR-V words");
}

// The value of a specialization entry as the front end takes it: the low
// 32 bits, little-endian, of the value the entry points to.
uint32_t readSpecValue(const VGLC_SPECIALIZATION_ENTRY &E) {
  // Starting from zero gives a missing value the result 0 and zero-extends short ones: the two
  // bytes FF FF become 65535, not -1.
  uint32_t V = 0;
  if (E.value)
    std::memcpy(&V, E.value, E.valueSize < 4 ? E.valueSize : 4);
  return V;
}

// The free callback for records and logs made by compileForLink. Handle must be the LinkRequest,
// which is what each VGLC_METADATA_FREE in this linker passes.
void releaseToClient(void *Handle, uint32_t, void *Block) {
  if (Block)
    static_cast<const LinkRequest *>(Handle)->release(Block);
}

// The integers of a constant integer sequence operand, or false.
bool readIntegerSequence(const llvm::Metadata *Op,
                         std::vector<uint32_t> &Out) {
  auto *C = llvm::dyn_cast_or_null<llvm::ConstantAsMetadata>(Op);
  auto *Seq = C ? llvm::dyn_cast<llvm::ConstantDataSequential>(C->getValue())
                : nullptr;
  if (!Seq || !Seq->getElementType()->isIntegerTy())
    return false;
  // Values are appended without clearing Out, and wider integers keep only their low 32 bits.
  for (unsigned I = 0; I < Seq->getNumElements(); ++I)
    Out.push_back(uint32_t(Seq->getElementAsInteger(I)));
  return true;
}

// An operand that is absent, null or not an integer constant is an internal error, so callers need
// no check of their own.
uint32_t readIntegerOperand(const llvm::MDNode &N, unsigned I) {
  auto *C = N.getNumOperands() > I
                ? llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(
                      N.getOperand(I))
                : nullptr;
  VGPU_ASSERT(C, "transform-feedback node without its integer operands");
  return uint32_t(C->getZExtValue());
}

} // namespace

VGLLinker::~VGLLinker() = default;

// The first word tells the two kinds of record apart. A null binary or one shorter than 4 bytes
// counts as no source record, so preLink has to test for null separately.
bool VGLLinker::isSourceRecord(const VGLC_METADATA_IRSHADER &R) {
  return R.binary && R.binarySize >= 4 &&
         readWord(static_cast<const uint8_t *>(R.binary)) ==
             IRShaderSourceMagic;
}

// Collects the entries that apply to one stage, for recompileStage to read. The map holds pointers
// into the link data, which must stay alive until then.
void VGLLinker::fillStageSpecMap(uint32_t Position, uint32_t StageCode) {
  const VGLC_SPECIALIZATION_INFO *Info =
      linkData ? linkData->specializationInfoPtr : nullptr;
  if (!Info || !Info->entries)
    return;
  for (uint32_t E = 0; E < Info->specializationCount; ++E) {
    const VGLC_SPECIALIZATION_ENTRY &Entry = Info->entries[E];
    // Entries by name are no SpecIds; the specialization pass takes them.
    if (StageCode >= 32 || !(Entry.shaderStageMask >> StageCode & 1) ||
        Entry.kind != 0 || Entry.isIdentifier != 1)
      continue;
    stageSpecMaps[Position].emplace(Entry.id, &Entry);
  }
}

// Compiles the stored SPIR-V again with the stage's specialization values. On success Record is
// redirected to the new record, which the caller must release; on failure it still names the old
// one.
unsigned VGLLinker::recompileStage(uint32_t Position,
                                   VGLC_METADATA_IRSHADER *&Record) {
  VGLC_SRCSHADER_IRSHADER &S = *shaders[Position];
  const uint8_t *Words = nullptr;
  uint32_t Bytes = 0;
  findSpirvSection(Record->binary, Record->binarySize, Words, Bytes);

  VGLC_SRCSHADER Request{};
  Request.stage = Record->stage;
  Request.source = Words;
  Request.sourceSize = Bytes;
  Request.options = S.options;
  VGLC_COMPILE_CONTROL ControlCopy{};
  // The request gets its own copy of the control block, so the client's is not handed to the
  // compile. The copy lives to the end of this method, past the call that uses it.
  if (S.options.control) {
    ControlCopy = *S.options.control;
    Request.options.control = &ControlCopy;
  }
  Request.options.entryPoint = Record->entryPoint;
  if (bindGroupCount != 0)
    VGPU_ASSERT(bool(ShaderOptions(&Request.options).enableBindlessTexture()) ==
                    bool(bindlessFlags & BindlessTextures),
                "bindless textures of the compile and of the bind groups "
                "differ");

  std::map<uint32_t, uint32_t> Values;
  for (const auto &[Id, Entry] : stageSpecMaps[Position])
    Values.emplace(Id, readSpecValue(*Entry));
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = request->compileForLink(
      &Request, &Result, &Values,
      linkData ? linkData->InputAttachmentInfoPtr : nullptr);
  VGLC_METADATA_FREE Release{VGLC_FREE_ALL, releaseToClient, request.get()};
  // The log is passed on after success as well as failure, so warnings of a good compile are not
  // lost.
  if (Result.infoLog) {
    infoSink->append(VGLCInfoLogText(Result.infoLog));
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  }
  // A compile can fail and still return a record, which must be released here because the caller
  // never sees it.
  if (Code != 0 || !Result.irShader) {
    if (Result.irShader)
      freeVGLCMetaDataIRShader(&Release, Result.irShader);
    return 4;
  }
  Record = Result.irShader;
  return 0;
}

// Builds the module, stage code and symbol data of each shader; the later steps rely on all three.
// A stage with source words is compiled first and then takes the same path as a stored one.
unsigned VGLLinker::preLink() {
  NamedTimerRegion Timer(llvmContext, "Linker - Module Construct");
  if (shaderCount == 0) {
    dumpStageModules("Pre Linking");
    return 0;
  }
  bool AnySource = false;
  const void *Binaries[MaxLinkStages] = {};
  for (uint32_t I = 0; I < shaderCount; ++I) {
    const VGLC_METADATA_IRSHADER *R = shaders[I]->irShader;
    Binaries[I] = R->binary;
    if (!R->binary)
      storedModuleMissing = true;
    else if (isSourceRecord(*R))
      AnySource = true;
  }
  // The format comparison makes sense only when each stage has a stored module, so one source
  // record or one missing module turns it off.
  if (shaderCount >= 2 && !AnySource && !storedModuleMissing &&
      !haveSameBinaryFormat(Binaries, shaderCount))
    return 4;

  for (uint32_t I = 0; I < shaderCount; ++I) {
    VGLC_METADATA_IRSHADER *R = shaders[I]->irShader;
    VGPU_ASSERT(R->binary, "IR shader without its stored module");
    bool Source = isSourceRecord(*R);
    if (Source) {
      // The map must be filled before recompileStage reads it. That call also replaces R, so from
      // here on R is the new record, while shaders[I] keeps the old one.
      fillStageSpecMap(I, R->stage);
      if (recompileStage(I, R))
        return 4;
    }
    // A recompiled record is the linker's: its symbol data is taken over,
    // the rest goes back to the client.
    auto ReleaseRecompiled = [&] {
      if (!Source)
        return;
      // Runs for recompiled records only; a stored record still belongs to its shader and must not
      // be freed here.
      VGLC_METADATA_FREE Release{VGLC_FREE_ALL, releaseToClient, request.get()};
      freeVGLCMetaDataIRShader(&Release, R);
    };
    llvm::Module *M = nullptr;
    request->rebuildModule(R->binary, R->binarySize, &M, R->stage);
    if (!M) {
      ReleaseRecompiled();
      return 4;
    }
    M->setModuleIdentifier(moduleNameFromControl(shaders[I]->options.control));
    modules[I] = M;
    stageCodes[I] = R->stage;
    // The symbol data has to be taken over before the record is released, since the release asks
    // for everything to be freed.
    if (Source)
      takeOverSymbolData(R->symbols, symbolData[I]);
    if (LLVMModuleUpdater::reportLinkErrors(*M, infoSink)) {
      ReleaseRecompiled();
      return 4;
    }
    if (Source) {
      ReleaseRecompiled();
      continue;
    }
    NamedTimerRegion Copy(llvmContext, "Linker - Duplicate Symbol Data");
    // A stored record stays with its shader, so its symbols are copied instead of taken over, and
    // the linker can change its own set freely.
    if (!request->copySymbolData(&symbolData[I], &R->symbols, 0xFFFFFFFFu)) {
      infoSink->append("ERROR: out of memory\n");
      return 4;
    }
  }
  dumpStageModules("Pre Linking");
  return 0;
}

// Groups images and storage blocks of the same name across stages, then has the groups placed. A
// block found in stages 0 and 2 forms one entry when stage 0 is visited; its record in stage 2 is
// marked as handled and makes no entry of its own.
unsigned VGLLinker::linkUniforms() {
  // Bind groups place the resources themselves.
  if (bindGroupCount != 0)
    return 0;
  uint32_t Slots[2] = {};
  // One list of marks per stage and kind, at index stage times kind count plus kind. Only the two
  // kinds used here get a size.
  std::vector<std::vector<bool>> Handled(shaderCount * VGLC_NUM_SYMBOL_KINDS);
  for (uint32_t S = 0; S < shaderCount; ++S)
    for (uint32_t Kind : {KindImage, KindBufferBlock})
      Handled[S * VGLC_NUM_SYMBOL_KINDS + Kind].assign(
          activeRecordCount(symbolData[S], Kind), false);
  std::vector<ReadWriteRecord> Shared, Singles;
  for (uint32_t S = 0; S < shaderCount; ++S) {
    if (isSeparable)
      keepStageReadWriteSlots(stageCodes[S], Slots);
    VGLC_GLSL_SYMBOLDATA &D = symbolData[S];
    for (uint32_t Kind : {KindImage, KindBufferBlock}) {
      for (uint32_t I = 0; I < activeRecordCount(D, Kind); ++I) {
        VGLC_GLSL_SYMBOL &R = D.symbols[Kind][I];
        if (Handled[S * VGLC_NUM_SYMBOL_KINDS + Kind][I] ||
            (Kind == KindImage && lacksQualifierBit19(R)))
          continue;
        ReadWriteRecord Entry{&R, {}, Kind};
        // The name test in the loop condition keeps unnamed records from looking for counterparts,
        // so they end up among the singles. Only later stages are searched, because earlier ones
        // have already claimed their matches.
        for (uint32_t T = S + 1; R.name && T < shaderCount; ++T) {
          VGLC_GLSL_SYMBOLDATA &O = symbolData[T];
          for (uint32_t J = 0; J < activeRecordCount(O, Kind); ++J) {
            VGLC_GLSL_SYMBOL &F = O.symbols[Kind][J];
            if (!F.name || std::strcmp(F.name, R.name) != 0 ||
                Handled[T * VGLC_NUM_SYMBOL_KINDS + Kind][J])
              continue;
            Handled[T * VGLC_NUM_SYMBOL_KINDS + Kind][J] = true;
            Entry.Counterparts.push_back(&F);
            // At most one record per stage joins an entry.
            break;
          }
        }
        (Entry.Counterparts.empty() ? Singles : Shared).push_back(Entry);
      }
    }
  }
  return placeReadWriteSlots(Slots, Shared, Singles);
}

// Packs set and binding into one key, set in the upper half. The set is a signed 4-bit number:
// bits 0xF become -1 and fill the upper half with ones. Set 2 with binding 5 gives
// 0x0000000200000005.
uint64_t VGLLinker::bufferBindingKey(const VGLC_GLSL_SYMBOL &R) {
  int32_t Set = int32_t(getDescriptorSetBits(R) << 28) >> 28;
  return uint64_t(uint32_t(Set)) << 32 | uint32_t(R.binding);
}

// Marks storage blocks as read-only by their binding, when the option is on. The options of the
// first shader decide for the whole program, and a SPIR-V program also needs both bindless flags.
void VGLLinker::prepareModules() {
  if (shaderCount == 0 ||
      !ShaderOptions(&shaders[0]->options).enableUseTextureForROSSBO())
    return;
  if (isSPIRV && !((bindlessFlags & BindlessTextures) &&
                   (bindlessFlags & BindlessReadWriteBuffers)))
    return;
  std::map<const llvm::GlobalVariable *, uint64_t> Bindings;
  for (uint32_t I = 0; I < shaderCount; ++I) {
    const VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
    if (!modules[I])
      continue;
    for (uint32_t K = 0; K < activeRecordCount(D, KindBufferBlock); ++K) {
      // A record takes part only if its module has a global of the same name with non-local
      // linkage. Globals of different modules are different pointers, so one map can hold all
      // stages.
      const VGLC_GLSL_SYMBOL &R = D.symbols[KindBufferBlock][K];
      if (const llvm::GlobalVariable *G =
              R.name ? modules[I]->getGlobalVariable(R.name) : nullptr)
        Bindings[G] = bufferBindingKey(R);
    }
  }
  // Both sets are carried through all stages before any record is marked, because one stage may
  // write a buffer that another only reads.
  llvm::SmallSet<uint64_t, 8> ReadOnly, Written;
  for (uint32_t I = 0; I < shaderCount; ++I) {
    if (!modules[I])
      continue;
    LLVMModuleUpdater U;
    U.init(modules[I], llvmContext, &device, int32_t(stageCodes[I]), isSPIRV);
    U.collectReadOnlyBufferBindings(ReadOnly, Written, Bindings, infoSink);
  }
  if (ReadOnly.empty())
    return;
  for (uint32_t I = 0; I < shaderCount; ++I) {
    VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
    for (uint32_t K = 0; K < activeRecordCount(D, KindBufferBlock); ++K) {
      VGLC_GLSL_SYMBOL &R = D.symbols[KindBufferBlock][K];
      // The match is by key, not by name, so differently named blocks on the same binding are
      // marked alike in each stage.
      if (ReadOnly.count(bufferBindingKey(R)))
        R.flags |= QualReadOnlyBit;
    }
  }
}

// Compares the per-vertex lists of two neighbouring stages and takes inactive outputs that the
// next stage does not declare out of the block. Changed is only ever set to true, so the caller
// must initialize it and can gather the result over several calls.
unsigned VGLLinker::linkStageExtras(uint32_t Position, bool &Changed) {
  if (Position + 1 >= shaderCount || !modules[Position] ||
      !modules[Position + 1])
    return 0;
  llvm::NamedMDNode *Out =
      modules[Position]->getNamedMetadata(PerVertexTypeList);
  llvm::NamedMDNode *In =
      modules[Position + 1]->getNamedMetadata(PerVertexTypeList);
  if (!Out || !In)
    return 0;
  auto CodeOf = [](llvm::NamedMDNode *L, unsigned I) {
    const llvm::MDNode *N = L->getOperand(I);
    auto *C = N->getNumOperands()
                  ? llvm::mdconst::dyn_extract_or_null<llvm::ConstantInt>(
                        N->getOperand(0))
                  : nullptr;
    VGPU_ASSERT(C, "per-vertex member without its code");
    return uint32_t(C->getZExtValue());
  };
  // The shorter list must be a prefix of the longer. If the input list is the longer one, there is
  // no surplus and no record changes.
  unsigned Common = std::min(Out->getNumOperands(), In->getNumOperands());
  for (unsigned I = 0; I < Common; ++I)
    VGPU_ASSERT(CodeOf(Out, I) == CodeOf(In, I),
                "per-vertex blocks of two stages differ in their prefix");
  std::set<uint32_t> Surplus;
  for (unsigned I = Common; I < Out->getNumOperands(); ++I) {
    // Translates member codes to the ids that getBuiltInId returns. With outputs 150, 151, 152 and
    // input 150, the surplus is ids 2 and 9. Codes not listed all map to 11.
    switch (CodeOf(Out, I)) {
    case 130: Surplus.insert(10); break;
    case 150: Surplus.insert(1); break;
    case 151: Surplus.insert(2); break;
    case 152: Surplus.insert(9); break;
    default: Surplus.insert(11); break;
    }
  }
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  for (uint32_t K = 0; K < activeRecordCount(D, KindBuiltInOutput); ++K) {
    VGLC_GLSL_SYMBOL &R = D.symbols[KindBuiltInOutput][K];
    // An active record keeps its flag even when it is surplus.
    if ((R.flags & QualBlockMemberBit) && !(R.flags & QualActiveBit) &&
        Surplus.count(getBuiltInId(R))) {
      R.flags &= ~QualBlockMemberBit;
      Changed = true;
    }
  }
  return 0;
}

// Releases the symbol lists that are no longer needed in each finished record; null records are
// skipped. A set bit in Mask means that the list of that kind is released.
void VGLLinker::finishShaders(VGLC_METADATA_HWSHADER **Records,
                              uint32_t Count) {
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_METADATA_HWSHADER *R = Records[I];
    if (!R)
      continue;
    // UniformBlock, NamedConstant and BufferBlock stay.
    uint32_t Mask = ~0x124u;
    const uint32_t *Root = R->metadata;
    // Byte 28 of the metadata, word 7, holds the stage. For vertex shaders of family 2 the mask
    // also clears bit 4, so that one more kind is kept.
    if (device.getFamily() == 2 && Root && Root[28 / 4] == VGLC_STAGE_VERTEX)
      Mask = ~0x134u;
    // Without named constants the uniform block list is released after all.
    if (activeRecordCount(R->symbols, KindNamedConstant) == 0)
      Mask |= 1u << KindUniformBlock;
    request->releaseSymbolLists(R->symbols, Mask);
  }
}

// Turns the capture nodes of the stage into map entries, one per captured array position. Returns
// 4 for a buffer above 3, an unknown output or a name already in the map; malformed metadata is an
// internal error. Entries made before such a failure stay in the map, while the two totals are
// written only on success.
unsigned VGLLinker::collectTransformFeedbackVaryings(uint32_t Position) {
  llvm::Module *M = modules[Position];
  llvm::NamedMDNode *List =
      M ? M->getNamedMetadata(TransformFeedbackList) : nullptr;
  VGPU_ASSERT(List, "stage feeding transform feedback without its captures");
  CaptureMap &Map = tfVaryingMap ? *tfVaryingMap : createTransformFeedbackMap();

  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  // Holds pointers into the symbol data, so the record lists must not move while nodes are
  // processed. A built-in replaces an ordinary output of the same name.
  llvm::StringMap<VGLC_GLSL_SYMBOL *> Capturable;
  for (uint32_t K = 0; K < activeRecordCount(D, KindOutput); ++K) {
    VGLC_GLSL_SYMBOL &R = D.symbols[KindOutput][K];
    if (R.name)
      Capturable[R.name] = &R;
  }
  for (uint32_t K = 0; K < activeRecordCount(D, KindBuiltInOutput); ++K) {
    VGLC_GLSL_SYMBOL &R = D.symbols[KindBuiltInOutput][K];
    if (R.name && (R.flags & QualOfferedToCaptureBit))
      Capturable[R.name] = &R;
  }

  uint32_t Elements = 0;
  std::set<uint32_t> Buffers;
  for (const llvm::MDNode *N : List->operands()) {
    auto *G = N->getNumOperands()
                  ? llvm::mdconst::dyn_extract_or_null<llvm::GlobalVariable>(
                        N->getOperand(0))
                  : nullptr;
    VGPU_ASSERT(G, "transform-feedback node without its variable");
    uint32_t Buffer = readIntegerOperand(*N, 1);
    uint32_t Offset = readIntegerOperand(*N, 2);
    uint32_t Stride = readIntegerOperand(*N, 3);
    uint32_t Second = readIntegerOperand(*N, 4);
    if (Buffer > 3)
      return 4;
    std::string Name = G->getName().str();
    auto Found = Capturable.find(Name);
    if (Found == Capturable.end() || Map.count(Name))
      return 4;
    VGLC_GLSL_SYMBOL *R = Found->second;

    std::vector<uint32_t> Sizes, Strides;
    // Dimensions are read only for block members whose node has all seven operands: operand 5
    // holds the sizes, operand 6 the matching byte steps. In the other cases both lists stay empty
    // and the output is captured as one piece.
    if ((R->flags & (QualBlockMemberBit | QualBlockArrayMemberBit)) &&
        N->getNumOperands() >= 7) {
      bool Read = readIntegerSequence(N->getOperand(5), Sizes) &&
                  readIntegerSequence(N->getOperand(6), Strides);
      VGPU_ASSERT(Read && Sizes.size() == Strides.size(),
                  "transform-feedback dimensions of no known form");
    }
    uint32_t BufferCount = 1;
    // The outermost dimension moves from the offsets to the buffers: sizes 2 and 3 become two
    // buffers with three positions each.
    if (!Sizes.empty() && (R->flags & QualSpreadBlockArrayBit)) {
      BufferCount = Sizes.front();
      Sizes.erase(Sizes.begin());
      Strides.erase(Strides.begin());
    }
    uint64_t Positions = 1;
    for (uint32_t S : Sizes)
      Positions *= S;
    uint64_t Product = Positions * BufferCount;
    uint32_t P = uint32_t(std::min<uint64_t>(Product, UINT32_MAX));
    uint32_t Count = getElementCountLow(*R);
    // The record's element count is shared out evenly: 24 elements over 6 positions give 4 per
    // entry. With a single position, Element stays -1 and the key is the bare name.
    uint32_t PerEntry = P >= 2 ? Count / P : Count;
    int32_t Element = P >= 2 ? 0 : -1;
    for (uint64_t B = Buffer; B < uint64_t(Buffer) + BufferCount; ++B) {
      // A spread array may begin in range and run out of it: starting at buffer 2 with three
      // buffers, it fills 2 and 3 and fails at 4.
      if (B > 3)
        return 4;
      // The index starts again at zero for each buffer, so offsets repeat, while Element runs on.
      // Two buffers of three positions with step 8 and offset 0 give [0] to [2] at 0, 8, 16, then
      // [3] to [5] at the same offsets in the next buffer.
      std::vector<uint32_t> Index(Sizes.size(), 0);
      for (uint64_t Visit = 0; Visit < Positions; ++Visit) {
        uint32_t At = Offset;
        for (size_t K = 0; K < Sizes.size(); ++K)
          At += Index[K] * Strides[K];
        std::string Key = Name;
        if (Element != -1)
          Key += "[" + std::to_string(Element) + "]";
        auto Entry = std::make_unique<TransformFeedbackEntry>();
        Entry->Record = R;
        Entry->Buffer = uint32_t(B);
        Entry->Offset = At;
        Entry->Element = Element;
        Entry->Extra = P;
        // The map keeps a plain pointer and tfEntries owns the entry, so the pointer must be
        // stored before the move empties Entry. The entry itself does not move when the list
        // grows.
        Map[Key] = Entry.get();
        tfEntries.push_back(std::move(Entry));
        Elements += PerEntry;
        if (Element != -1)
          ++Element;
        // Row-major: the last dimension runs fastest.
        for (size_t K = Sizes.size(); K-- > 0;) {
          // Counts like an odometer: with sizes 2 and 3 the index goes 00, 01, 02, 10, 11, 12. A
          // dimension that is full returns to zero and carries into the one before it.
          if (++Index[K] < Sizes[K])
            break;
          Index[K] = 0;
        }
      }
      // Strides occupy the first four words and the second value the next four, both by buffer
      // number. If several nodes name the same buffer, the last one stands.
      tfBufferInfo[B] = Stride;
      tfBufferInfo[4 + B] = Second;
      Buffers.insert(uint32_t(B));
    }
  }
  tfElementCount = Elements;
  // A set was used so that a buffer fed by several outputs counts once.
  tfBufferCount = uint32_t(Buffers.size());
  return 0;
}
