//===- ESZLinker.cpp - Program checks of the GLSL ES linker ---------------===//
//
// The stage modules come back from the stored IR shaders (the module cache
// first). The checks append their "Error: " lines to the info sink and fail
// with 4; the comparisons they run answer with interface error codes.
//
//===----------------------------------------------------------------------===//
#include "gl_core/link/ESZLinker.h"

#include "gl_core/IRShaderBinary.h"
#include "gl_core/LLVMModuleUpdater.h"
#include "gl_core/MetaDataExportGL.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/ShaderOptions.h"
#include "gl_core/Utils.h"
#include "gl_core/link/InterfacePairs.h"
#include "gl_parser/MachineIndependent/InfoSink.h"

#include "llvm/ADT/SmallSet.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Module.h"
#include "llvm/IRMeta/VGPUIRContract.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace vglc;

namespace {

// Rebuilds the stage modules from their stored form, then checks that the stages agree on
// uniforms, blocks, names and interfaces, and applies link-time choices such as fragment output
// locations and transform feedback captures. preLink must come first, because it fills modules,
// stageCodes and symbolData, which the other steps read and partly change. Stages are addressed by
// position, and interface checks pair a stage with the one after it. Comparison helpers return
// detailed codes, which checkNames and linkStageExtras reduce to 4.
void appendLine(TInfoSink *Sink, const char *Text) {
  Sink->append(Text);
  Sink->append("\n");
}

const VGLC_GLSL_SYMBOL *records(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind];
}
// A missing list counts as empty, so loops bounded by this count never index a null pointer.
uint32_t activeCount(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind) {
  return D.symbols[Kind] ? D.active[Kind] : 0;
}

bool isStructOrBlockType(const VGLC_GLSL_SYMBOL &R) {
  uint32_t Code = getBasicTypeCode(R);
  return Code == 0x4A || Code == 0x5E || Code == 0x5F;
}

} // namespace

uint32_t vglc::getBlockSlotWord(const VGLC_GLSL_SYMBOL &R) {
  // The blocks the compiler makes itself (the default uniform block, the
  // named-constant block) carry their slot as their symbol id.
  if (isSkippedBlockSlot(getBuiltInId(R)))
    return getBuiltInId(R);
  // Other blocks keep their slot here, and checkUniformsAcrossStages holds that value against the
  // uniform buffer limit.
  return R.kindWord;
}

// When the type descriptor links to a parent block, that block alone decides, even if the answer
// is false. The symbol id is consulted only when there is no descriptor or no parent.
bool vglc::isDefaultBlockUniform(const VGLC_GLSL_SYMBOL &R) {
  if (const VGLC_GLSL_BLOCK_MEMBER *D = getTypeDescriptor(R))
    if (D->parent)
      return getBlockSlotWord(*D->parent) == DefaultBlockSlot;
  // Default-block uniforms are exported without a link to their block; they
  // carry its symbol id.
  return getBuiltInId(R) == DefaultBlockSlot;
}

// Gives the limit for one stage and for the whole program. A per-stage limit of 16 with a
// multiplier of 5 gives a total of 80, but images, and buffer blocks in compute, keep 16. Without
// a feature table, or with a value below 1, the multiplier is 1.
void vglc::getStageResourceLimits(const DeviceInfo &Device, uint32_t Stage,
                                  uint32_t SlotType, uint32_t &PerStage,
                                  uint32_t &Total) {
  PerStage = uint32_t(Device.getResourceLimitForSlotType(SlotType, Stage));
  auto &Features = Device.getTargetFeatures();
  int32_t Multiplier = Features.hasTable() ? Features.getValue(2) : 1;
  if (Multiplier < 1)
    Multiplier = 1;
  bool Plain = SlotType == SlotTypeImage ||
               (SlotType == SlotTypeBufferBlock && Stage == VGLC_STAGE_COMPUTE);
  Total = Plain ? PerStage : PerStage * uint32_t(Multiplier);
}

ESZLinker::~ESZLinker() = default;

void ESZLinker::appendLinkingFailed() {
  appendLine(infoSink, "Error: Linking failed.");
}

// Fills modules, stageCodes and symbolData by position and returns 4 at the first failure, which
// leaves the stages before it filled in. With no shaders it only dumps and succeeds.
unsigned ESZLinker::preLink() {
  NamedTimerRegion Timer(llvmContext, "Linker - Module Construct");
  if (shaderCount == 0) {
    dumpStageModules("Pre Linking");
    return 0;
  }
  bool AllStored = true;
  const void *Binaries[MaxLinkStages] = {};
  for (uint32_t I = 0; I < shaderCount; ++I) {
    Binaries[I] = shaders[I]->irShader->binary;
    AllStored &= Binaries[I] != nullptr;
  }
  // The formats are compared only if every stage has a binary. A missing one is caught by the
  // assertion in the next loop.
  if (shaderCount >= 2 && AllStored &&
      !haveSameBinaryFormat(Binaries, shaderCount))
    return 4;
  for (uint32_t I = 0; I < shaderCount; ++I) {
    VGLC_METADATA_IRSHADER *R = shaders[I]->irShader;
    VGPU_ASSERT(R->binary, "IR shader without its stored module");
    // Starts as null because the rebuild reports failure by leaving it so.
    llvm::Module *M = nullptr;
    request->rebuildModule(R->binary, R->binarySize, &M, R->stage);
    if (!M)
      return 4;
    M->setModuleIdentifier(
        moduleNameFromControl(shaders[I]->options.control));
    modules[I] = M;
    stageCodes[I] = R->stage;
    if (LLVMModuleUpdater::reportLinkErrors(*M, infoSink))
      return 4;
    NamedTimerRegion Copy(llvmContext, "Linker - Duplicate Symbol Data");
    // Later steps read and edit this copy in symbolData, for example to set locations and flags.
    if (!request->copySymbolData(&symbolData[I], &R->symbols, 0xFFFFFFFFu)) {
      infoSink->append("ERROR: out of memory\n");
      return 4;
    }
  }
  dumpStageModules("Pre Linking");
  return 0;
}

// Runs the checks from the widest to the narrowest: uniforms, then names over every pair of
// stages, then interfaces between neighbours. Three stages give the pairs 0-1, 0-2 and 1-2 for
// names, but only 0-1 and 1-2 for interfaces. The first failure ends the run.
unsigned ESZLinker::checkNames() {
  if (unsigned Code = checkUniformsAcrossStages())
    return Code;
  for (uint32_t S = 0; S < shaderCount; ++S)
    for (uint32_t T = S + 1; T < shaderCount; ++T)
      if (!checkCrossKindNames(symbolData[S], symbolData[T])) {
        appendLine(infoSink,
                   "Error: Name checking across different symbol types failed.");
        return 4;
      }
  for (uint32_t S = 0; S < shaderCount; ++S)
    for (uint32_t T = S + 1; T < shaderCount; ++T)
      if (!checkUnscopedNames(symbolData[S], symbolData[T])) {
        appendLine(infoSink, "Error: Unscoped name checking failed.");
        return 4;
      }
  // A single stage has no neighbour, and separable programs skip the interface comparison here.
  if (shaderCount <= 1 || isSeparable)
    return 0;
  for (uint32_t I = 0; I + 1 < shaderCount; ++I) {
    unsigned Code = checkInterfaceNames(I, KindInput, KindOutput);
    // Patch and sub-element records are compared only where tessellation control is the producer,
    // and only while the earlier comparison found nothing.
    if (!Code && stageCodes[I] == VGLC_STAGE_TESS_CONTROL) {
      Code = checkInterfaceNames(I, KindPatchInput, KindPatchOutput);
      if (!Code)
        Code = checkInterfaceNames(I, KindSubElementInput, KindSubElementOutput);
    }
    if (Code) {
      appendLine(infoSink, "Error: Input Output Mismatch.");
      return 4;
    }
  }
  return 0;
}

// Looks up each active record of a stage by name in the later stages, so a pair of stages is
// compared once per kind. A name that a later stage lacks is no error. The first mismatch is
// reported and ends the check with 4.
unsigned ESZLinker::checkUniformsAcrossStages() {
  static const uint32_t Kinds[] = {KindUniform, KindUniformBlock,
                                   KindUniformBlockArray, KindBufferBlock,
                                   KindBufferBlockArray};
  for (uint32_t Kind : Kinds) {
    // Members live in lists of their own: buffer blocks use the buffer sub-elements, while
    // uniforms and uniform blocks use the uniform ones.
    uint32_t MemberKind =
        (Kind == KindBufferBlock || Kind == KindBufferBlockArray)
            ? KindBufferSubElement
            : KindUniformSubElement;
    for (uint32_t S = 0; S < shaderCount; ++S) {
      const VGLC_GLSL_SYMBOLDATA &DS = symbolData[S];
      for (uint32_t I = 0; I < activeCount(DS, Kind); ++I) {
        const VGLC_GLSL_SYMBOL &R = records(DS, Kind)[I];
        if (Kind == KindUniformBlock) {
          if (isSkippedBlockSlot(getBlockSlotWord(R)))
            continue;
          // Slots count from 0, so with a maximum of 14, slot 13 passes and 14 fails. The test
          // sits outside the loop over later stages and thus covers a program of one stage too.
          if (int64_t(R.kindWord) >= device.getMaxUniformBuffers()) {
            infoSink->append(
                "Error: Exceed the maximum allowed UBO. Linking failed.");
            return 4;
          }
        }
        if (Kind == KindUniform)
          VGPU_ASSERT(R.linkWord & LinkUniformBit,
                      "uniform record without its uniform mark");
        VGPU_ASSERT(R.name, "symbol record without a name");
        for (uint32_t T = S + 1; T < shaderCount; ++T) {
          const VGLC_GLSL_SYMBOLDATA &DT = symbolData[T];
          const VGLC_GLSL_SYMBOL *F = findSymbolByName(
              R.name, records(DT, Kind), activeCount(DT, Kind), nullptr, false);
          if (!F)
            continue;
          unsigned Code =
              compareUniformRecords(R, *F, versionCode, true, true, true);
          // Members are compared only once the records themselves agree. The two block array kinds
          // stop at the record comparison.
          if (!Code && isStructOrBlockType(R) &&
              (Kind == KindUniform || Kind == KindUniformBlock ||
               Kind == KindBufferBlock))
            Code = compareBlockMembers(
                R, *F, Kind, activeCount(DS, MemberKind),
                records(DS, MemberKind), activeCount(DT, MemberKind),
                records(DT, MemberKind), versionCode, true);
          if (Code && isStructOrBlockType(R)) {
            // A block's members differ: its type has no name to show.
            reportLinkError(Code, getSymbolTypeName(Kind), R.name);
            appendLinkingFailed();
            return 4;
          }
          if (Code) {
            reportInterfacePairError(infoSink, &getRequest(), Code,
                                     getSymbolTypeName(Kind), R.name, R,
                                     stageCodes[S], *F, stageCodes[T]);
            appendLinkingFailed();
            return 4;
          }
        }
      }
    }
  }
  return 0;
}

namespace {

// Records of one side of a stage interface, filed by block or by name.
struct InterfaceGroups {
  // Members keep the order of the symbol list, which checkInterfaceNames relies on when it
  // compares them by position. The pointers refer into symbolData and own nothing.
  std::map<std::string, std::vector<const VGLC_GLSL_SYMBOL *>> Blocks;
  std::map<std::string, const VGLC_GLSL_SYMBOL *> Plain;
  // The map sorts by name, so this list remembers the order in which blocks first appeared;
  // mismatches are looked for in that order.
  std::vector<std::string> BlockOrder;
};

// Files a record under its block if it is a member, else under its own name. With
// EvalConsumerRule, block array members and members that also carry the instance bit are left out,
// and what remains is a member only through QualBlockMemberBit.
InterfaceGroups groupRecords(const VGLC_GLSL_SYMBOLDATA &D, uint32_t Kind,
                             bool EvalConsumerRule) {
  InterfaceGroups G;
  const VGLC_GLSL_SYMBOL *Rs = records(D, Kind);
  for (uint32_t I = 0; I < activeCount(D, Kind); ++I) {
    const VGLC_GLSL_SYMBOL &R = Rs[I];
    bool Member = R.flags & (QualBlockMemberBit | QualBlockArrayMemberBit);
    if (EvalConsumerRule) {
      bool B22 = R.flags & QualBlockMemberBit, B28 = R.flags & QualInstanceBlockBit;
      if ((R.flags & QualBlockArrayMemberBit) || (B22 && B28))
        continue;
      Member = B22 && !B28;
    }
    const char *Text = ((R.flags & QualBlockMemberBit) && R.ioBlockName)
                           ? R.ioBlockName
                           : R.name;
    VGPU_ASSERT(Text, "symbol record without a name");
    if (Member) {
      // The block's name is the text before the first dot: "Blk.color" goes to "Blk", and a text
      // without a dot is used whole.
      std::string Block(Text, std::strcspn(Text, "."));
      auto &List = G.Blocks[Block];
      if (List.empty())
        G.BlockOrder.push_back(Block);
      List.push_back(&R);
    } else {
      // emplace keeps the first record if a name occurs twice.
      G.Plain.emplace(Text, &R);
    }
  }
  return G;
}

// Must choose the text as groupRecords does, so that members are compared and reported under the
// name they were filed by.
const char *memberName(const VGLC_GLSL_SYMBOL &R) {
  return ((R.flags & QualBlockMemberBit) && R.ioBlockName) ? R.ioBlockName
                                                           : R.name;
}

} // namespace

// Compares what a stage writes with what the next one reads and returns 0 or the interface code of
// the first mismatch, after reporting it. Blocks and names found on one side only are passed over,
// as is an interface with an empty side.
unsigned ESZLinker::checkInterfaceNames(uint32_t Position,
                                        uint32_t ConsumerKind,
                                        uint32_t ProducerKind) {
  const VGLC_GLSL_SYMBOLDATA &Prod = symbolData[Position];
  const VGLC_GLSL_SYMBOLDATA &Cons = symbolData[Position + 1];
  if (activeCount(Prod, ProducerKind) == 0 ||
      activeCount(Cons, ConsumerKind) == 0)
    return 0;
  uint32_t PStage = stageCodes[Position], CStage = stageCodes[Position + 1];
  // The rule is applied to producer and consumer alike, so both sides are grouped the same way.
  bool EvalRule =
      CStage == VGLC_STAGE_TESS_EVAL && ConsumerKind != KindSubElementInput;
  InterfaceGroups P = groupRecords(Prod, ProducerKind, EvalRule);
  InterfaceGroups C = groupRecords(Cons, ConsumerKind, EvalRule);
  if (P.Blocks.empty() && P.Plain.empty())
    return 0;
  auto Compare = [&](const VGLC_GLSL_SYMBOL &O, const VGLC_GLSL_SYMBOL &I) {
    return compareInterfaceRecords(O, I, ProducerKind, PStage, CStage,
                                   versionCode, versionIs2, true, isGLPath);
  };
  for (const std::string &Block : P.BlockOrder) {
    auto It = C.Blocks.find(Block);
    if (It == C.Blocks.end())
      continue;
    const auto &PM = P.Blocks[Block];
    const auto &CM = It->second;
    if (PM.size() != CM.size()) {
      reportLinkError(LinkTypeMismatch, "output", Block);
      return LinkTypeMismatch;
    }
    // Members are matched by position, not looked up: {a, b} against {b, a} fails with a name
    // mismatch at the first member. Equal sizes were established above, so K is valid for both
    // lists.
    for (size_t K = 0; K < PM.size(); ++K) {
      if (std::strcmp(memberName(*PM[K]), memberName(*CM[K])) != 0) {
        reportLinkError(LinkNameMismatch, "output", memberName(*PM[K]));
        return LinkNameMismatch;
      }
      if (unsigned Code = Compare(*PM[K], *CM[K])) {
        reportInterfacePairError(
            infoSink, &getRequest(), Code, "output", memberName(*PM[K]), *PM[K],
            stageCodes[Position], *CM[K], stageCodes[Position + 1]);
        return Code;
      }
    }
  }
  for (const auto &[Name, I] : C.Plain) {
    auto It = P.Plain.find(Name);
    if (It == P.Plain.end())
      continue;
    if (unsigned Code = Compare(*It->second, *I)) {
      reportInterfacePairError(infoSink, &getRequest(), Code, "output", Name,
                               *It->second, stageCodes[Position], *I,
                               stageCodes[Position + 1]);
      return Code;
    }
  }
  return 0;
}

// Applies the program's fragment output bindings to the records of the last stage, which must be a
// fragment stage with active outputs. Bindings without a name are ignored.
void ESZLinker::linkDualSourceBlending() {
  if (!linkData || linkData->fragDataBindingCount == 0 ||
      !linkData->fragDataBindings || shaderCount == 0)
    return;
  uint32_t Last = shaderCount - 1;
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Last];
  if (stageCodes[Last] != VGLC_STAGE_FRAGMENT || activeCount(D, KindOutput) == 0)
    return;
  bool Matched = false;
  for (uint32_t B = 0; B < linkData->fragDataBindingCount; ++B) {
    const VGLC_FRAGDATA_BINDING &Binding = linkData->fragDataBindings[B];
    if (!Binding.name)
      continue;
    for (uint32_t I = 0; I < activeCount(D, KindOutput); ++I) {
      VGLC_GLSL_SYMBOL &R = D.symbols[KindOutput][I];
      if (!R.name || std::strcmp(R.name, Binding.name) != 0)
        continue;
      setLocationHalf(R, Binding.location);
      // An index of -1 leaves the word alone. Otherwise bits 20 to 23 are replaced, so index 1
      // stores 0x100000 there.
      if (Binding.index != -1)
        R.layoutWord =
            (R.layoutWord & ~0xF00000u) | (uint32_t(Binding.index) & 0xF) << 20;
      Matched = true;
    }
  }
  llvm::Module *M = modules[Last];
  if (!Matched || !M ||
      M->getNamedMetadata(vgpu::contract::HasDualSrcBlending))
    return;
  llvm::GlobalVariable *G = M->getNamedGlobal(vgpu::contract::PSMetaInfo);
  std::vector<uint32_t> Words;
  readGlobalIntArray(G, Words);
  VGPU_ASSERT(Words.size() == vgpu::contract::PSMetaInfoWords,
              "fragment meta-information of another size");
  Words[0] |= 16;
  writeGlobalIntArray(G, Words);
  // This node has no operands; its presence is the mark. The test above finds it on a later call
  // and leaves the meta information as it is.
  M->getOrInsertNamedMetadata(vgpu::contract::HasDualSrcBlending);
}

// Does its work only if the first shader's options ask for it, and for a separable program only if
// the first stage is compute.
void ESZLinker::prepareModules() {
  if (shaderCount == 0 ||
      !ShaderOptions(&shaders[0]->options).enableUseTextureForROSSBO())
    return;
  if (isSeparable && stageCodes[0] != VGLC_STAGE_COMPUTE)
    return;
  llvm::SmallSet<std::string, 8> ReadOnly, Written;
  // The two sets are handed from stage to stage, so marking has to wait for a second loop: a
  // result taken after one stage would not reflect the others.
  for (uint32_t I = 0; I < shaderCount; ++I) {
    if (!modules[I])
      continue;
    LLVMModuleUpdater U;
    U.init(modules[I], llvmContext, &device, int32_t(stageCodes[I]), false);
    U.collectReadOnlyBuffers(ReadOnly, Written);
  }
  for (uint32_t I = 0; I < shaderCount; ++I) {
    VGLC_GLSL_SYMBOLDATA &D = symbolData[I];
    for (uint32_t K = 0; K < activeCount(D, KindBufferBlock); ++K) {
      VGLC_GLSL_SYMBOL &R = D.symbols[KindBufferBlock][K];
      // Matching is by name, so a buffer in the final set is marked in every stage that has it.
      // Linker::readBuffersThroughBindlessRanges tests this bit.
      if (R.name && ReadOnly.count(R.name))
        R.flags |= QualReadOnlyBit;
    }
  }
}

// The last stage has no consumer and succeeds at once. For the others, a nonzero comparison code
// becomes 4.
unsigned ESZLinker::linkStageExtras(uint32_t Position, bool &) {
  if (Position + 1 >= shaderCount)
    return 0;
  const VGLC_GLSL_SYMBOLDATA &O = symbolData[Position];
  const VGLC_GLSL_SYMBOLDATA &I = symbolData[Position + 1];
  return compareBuiltInBlocks(records(O, KindBuiltInOutput),
                              activeCount(O, KindBuiltInOutput),
                              records(I, KindBuiltInInput),
                              activeCount(I, KindBuiltInInput),
                              stageCodes[Position], stageCodes[Position + 1],
                              versionCode, versionIs2, isSeparable)
             ? 4
             : 0;
}

// Releases symbol lists of the finished shaders. Nothing is released for a single shader, a
// separable program or one with captured varyings.
void ESZLinker::finishShaders(VGLC_METADATA_HWSHADER **Records,
                              uint32_t Count) {
  if (Count == 1 || isSeparable || (tfVaryingMap && !tfVaryingMap->empty()))
    return;
  for (uint32_t I = 0; I < Count; ++I) {
    VGLC_METADATA_HWSHADER *R = Records[I];
    if (!R)
      continue;
    // The default is the union of the two stage masks below, 0x40002 and 0x20001, and also serves
    // records without metadata. If the low bit of word 8 is set, all bits are released whatever
    // the stage.
    uint32_t Mask = 0x60003;
    if (const uint32_t *Root = R->metadata) {
      uint32_t Stage = Root[28 / 4];
      if (Stage == VGLC_STAGE_VERTEX)
        Mask = 0x40002;
      else if (Stage == VGLC_STAGE_FRAGMENT)
        Mask = 0x20001;
      if (Root[32 / 4] & 1)
        Mask = 0xFFFFFFFFu;
    }
    request->releaseSymbolLists(R->symbols, Mask);
  }
}

// Turns the requested varying names into capture entries with buffer, byte offset and element, and
// adds up sizes per buffer. Returns 4 for a name that is not found, a duplicate, or a capture
// beyond the fourth buffer; entries made before the failure stay in place.
unsigned ESZLinker::collectTransformFeedbackVaryings(uint32_t Position) {
  CaptureMap &Map = tfVaryingMap ? *tfVaryingMap : createTransformFeedbackMap();
  uint32_t NameCount = linkData ? linkData->count : 0;
  if (NameCount == 0 || !linkData->varyingsPtr) {
    tfElementCount = 0;
    tfBufferCount = 1;
    return 0;
  }
  VGLC_GLSL_SYMBOLDATA &D = symbolData[Position];
  auto &Features = device.getTargetFeatures();
  bool PositionSlots = Features.hasTable() && Features.hasFlag0(20);
  uint32_t Buffer = 0, Offset = 0, Elements = 0;
  for (uint32_t N = 0; N < NameCount; ++N) {
    const char *Text = linkData->varyingsPtr[N];
    llvm::StringRef Name = Text ? Text : "";
    bool Last = N + 1 == NameCount;
    if (Name == "gl_NextBuffer") {
      if (!Last)
        ++Buffer;
      Offset = 0;
    } else if (Name.starts_with("gl_SkipComponents") && Name.size() == 18 &&
               Name[17] >= '1' && Name[17] <= '4') {
      // The prefix has 17 characters, so index 17 is the digit: "gl_SkipComponents3" leaves a gap
      // of 12 bytes.
      Offset += 4 * uint32_t(Name[17] - '0');
      if (Buffer <= 3)
        tfBufferInfo[Buffer] = Offset;
    } else {
      if (Buffer > 3)
        return 4;
      std::string Wanted = Name.str();
      uint32_t Kind = Name.starts_with("gl_") ? KindBuiltInOutput : KindOutput;
      if (Name == "gl_Position" || Name == "gl_PointSize") {
        positionFlags[Name == "gl_Position" ? 2 : 3] = true;
        // Without position slots, which includes a device without a feature table, the capture
        // uses an ordinary output named "gl_Position$TF" or "gl_PointSize$TF".
        if (!PositionSlots) {
          Wanted += "$TF";
          Kind = KindOutput;
        }
      }
      std::vector<const VGLC_GLSL_SYMBOL *> Found;
      int32_t Index = -1;
      if (!findRecordsByIndexedName(Wanted, records(D, Kind),
                                    activeCount(D, Kind), Found, Index, false))
        return 4;
      for (const VGLC_GLSL_SYMBOL *F : Found) {
        auto *R = const_cast<VGLC_GLSL_SYMBOL *>(F);
        // A single record is filed under the requested name, so "a[1]" and "a[2]" can both capture
        // from the same record. If the name yields several records, each goes under its own name.
        std::string Key = Found.size() == 1 ? Wanted : std::string(R->name);
        if (Map.count(Key))
          return 4;
        // An index selects one element only if the record's own name does not already include it.
        bool Whole = Found.size() != 1 || Index == -1 ||
                     Key == (R->name ? R->name : "");
        auto Entry = std::make_unique<TransformFeedbackEntry>();
        Entry->Record = R;
        Entry->Buffer = Buffer;
        Entry->Offset = Offset;
        Entry->Element = Whole ? -1 : Index;
        // The map holds a plain pointer, while tfEntries owns the entry and must live as long as
        // the map is used. Moving the unique_ptr leaves the entry's address unchanged.
        Map[Key] = Entry.get();
        tfEntries.push_back(std::move(Entry));
        R->flags |= QualCapturedBit;
        // A count of 0 is taken as 1. Three elements of four components add 3 * 4 * 4 = 48 bytes,
        // a single selected element 16.
        uint32_t Count = Whole ? std::max(1u, getElementCountLow(*R)) : 1;
        Offset += Count * getComponentCount(getBasicTypeCode(*R)) * 4;
        Elements += Count;
      }
    }
    if (Buffer <= 3)
      tfBufferInfo[Buffer] = Offset;
    // In separate mode each name gets a buffer of its own, starting at offset 0. The last name
    // does not advance, so three names use buffers 0 to 2 and the count below becomes 3.
    if (!linkData->isInterleaved) {
      Offset = 0;
      if (!Last)
        ++Buffer;
    }
  }
  tfElementCount = Elements;
  tfBufferCount = Buffer + 1;
  return 0;
}
