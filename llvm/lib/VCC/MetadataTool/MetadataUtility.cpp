//===- MetadataUtility.cpp - The metadata tool on objects -----------------===//
//
// The tool entry, its argument parser and the object and pipeline drivers:
// dumps fill the object's metadata through the stage layout of its shader
// type and generation and print it; diffs fill both sides and compare the
// trees, then the objects' sections.
//
// Objects come from clients: a record must hold its header and section
// table before any header word is read, and every section is found through
// the checked look-ups. A fatal error below a dump or the pipeline diff is
// caught, its message delivered, and the status gets 137.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/MetadataTool/MetadataUtility.h"

#include "llvm/lib/VCC/MetadataTool/ObjectLoaders.h"
#include "llvm/lib/Disassembler/Disassembler.h"
#include "llvm/lib/Disassembler/ShaderListing.h"
#include "llvm/lib/Disassembler/ShaderReport.h"

#include "llvm/lib/VCC/Interface/VCCEntryTable.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"
#include "llvm/VGPU/VGPUAssert.h"

#include "llvm/Support/raw_ostream.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace vcc {
namespace {

constexpr uint32_t ToolFailure = 5;
constexpr uint32_t MixedGenerations = 0xFFFFFFFF;
constexpr unsigned MaxArgumentDepth = 32;

void forwardToRequest(MetadataToolCallbackHandle Handle, const char *Text) {
  static_cast<const MetadataToolRequest *>(Handle)->deliver(Text);
}

// The builder's messages reach the request the thread is running.
void reportToCurrentRequest(uint32_t, const char *Text) { logToolMessage(Text); }

// The header of a record that holds its header and section table.
bool readObjectHeader(const VCCObjectRecord *R, ShaderObjectHeader &H) {
  if (!R || !R->data || R->size < ShaderObjectHeaderSize)
    return false;
  H = readShaderObjectHeader(static_cast<const uint8_t *>(R->data));
  return uint64_t(H.sectionTableOffset) +
             uint64_t(H.sectionCount) * ShaderSectionEntrySize <=
         R->size;
}

bool refuseShortObject(const MetadataToolRequest &R, const VCCObjectRecord *O,
                       ShaderObjectHeader &H) {
  if (readObjectHeader(O, H))
    return false;
  R.deliver("Object file too small for its header and section table\n");
  return true;
}

// The shader code section through a fresh view: address and element count,
// both 0 without one.
void findShaderCode(const VCCObjectRecord *R, const ShaderObjectHeader &H,
                    const uint8_t *&Code, uint32_t &Count) {
  Code = nullptr;
  Count = 0;
  ObjectSource S{static_cast<const uint8_t *>(R->data), R->size};
  ObjectView V;
  initObjectView(&S, &V);
  V.DataOut[SECT_SHADER_CODE] = &Code;
  V.CountOut[SECT_SHADER_CODE] = &Count;
  if (checkObjectType(&V, H.applicationType, H.shaderType)) {
    Code = nullptr;
    Count = 0;
  }
  // Only whole instructions inside the object.
  if (Code) {
    uint64_t End = uint64_t(Code - S.Data) + uint64_t(Count) * 8;
    if (End > S.Size)
      Count = uint32_t((S.Size - uint64_t(Code - S.Data)) / 8);
  }
}

// Runs one loader on the object into a record of its own kind.
template <typename Record>
void runLoaderInto(uint32_t (*Load)(const ObjectSource *, Record *),
                   const ObjectSource &S) {
  Record L;
  Load(&S, &L);
}

void runLoader(const VCCObjectRecord *R, uint32_t ShaderType) {
  ObjectSource S{static_cast<const uint8_t *>(R->data), R->size};
  switch (ShaderType) {
  case ObjectVertexShader:
    return runLoaderInto(LoadObjectFileDXVS, S);
  case ObjectPixelShader:
    return runLoaderInto(LoadObjectFileDXPS, S);
  case ObjectComputeShader:
    return runLoaderInto(LoadObjectFileDXCS, S);
  case ObjectGeometryShader:
    return runLoaderInto(LoadObjectFileDXGS, S);
  case ObjectHullShader:
    return runLoaderInto(LoadObjectFileDXHS, S);
  case ObjectDomainShader:
    return runLoaderInto(LoadObjectFileDXDS, S);
  }
}

std::atomic<const MetadataRecordFiller *> ToolFillers{nullptr};

void setUpObjectContext(MetadataContext &M, const VCCObjectRecord *R,
                        bool Strict) {
  M.strictValidation = Strict;
  M.setFillers(ToolFillers.load());
  M.setReporter(0, reportToCurrentRequest);
  if (R)
    M.setObject(static_cast<const uint8_t *>(R->data), R->data ? R->size : 0);
}

// The slots of a pipeline as the builder's program-object table.
struct PipelineObjects {
  MetadataObjectRecord Table[NumMetadataStageSlots];
  explicit PipelineObjects(const VCCObjectPipeline *P) {
    for (uint32_t I = 0; P && P->slots && I < P->count &&
                         I < NumMetadataStageSlots;
         ++I)
      if (const VCCObjectRecord *R = P->slots[I])
        if (R->data && R->size)
          Table[I] = {static_cast<const uint8_t *>(R->data), R->size};
  }
};

// A context over the pipeline's objects, with the pipeline flag.
void setUpPipelineContext(MetadataContext &M, const PipelineObjects &Objects,
                          bool Strict) {
  setUpObjectContext(M, nullptr, Strict);
  M.setProgramObjects(Objects.Table);
  M.multiVariantAllocations = true;
}

// Sets the thread's current request for a driver's lifetime.
struct CurrentRequest {
  explicit CurrentRequest(MetadataToolRequest *R) : Scope(R->toolContext()) {}
  MetadataToolContextScope Scope;
};

void deliverTrap(const MetadataToolRequest &R, const vgpu::FatalError &E) {
  std::string Text = E.message();
  if (Text.empty() || Text.back() != '\n')
    Text += '\n';
  R.deliver(Text.c_str());
}

// The application type of a pipeline's present slots and their generation
// in Gen (mixed: 0xFFFFFFFF); 0 for no readable slot, an unreadable header
// or slots of different application types.
uint32_t scanPipeline(const VCCObjectPipeline *P, uint32_t &Gen) {
  uint32_t A = 0;
  for (uint32_t I = 0; P->slots && I != P->count; ++I) {
    const VCCObjectRecord *R = P->slots[I];
    if (!R || !R->size)
      continue;
    ShaderObjectHeader H;
    if (!readObjectHeader(R, H))
      return 0;
    if (A == 0) {
      A = H.applicationType;
      Gen = H.generationCode;
    } else if (H.applicationType != A) {
      return 0;
    } else if (H.generationCode != Gen) {
      Gen = MixedGenerations;
    }
  }
  return A;
}

const VCCObjectRecord *pipelineSlot(const VCCObjectPipeline *P, uint32_t I) {
  if (!P->slots || I >= P->count)
    return nullptr;
  const VCCObjectRecord *R = P->slots[I];
  return R && R->size ? R : nullptr;
}

uint32_t parseArguments(MetadataToolRequest *R, const TagValueList *List,
                        unsigned Depth, std::vector<const TagValueList *> &Open) {
  if (!List || !List->count || !List->pairs)
    return 0;
  for (const TagValueList *Outer : Open)
    if (Outer == List)
      Depth = MaxArgumentDepth + 1;
  if (Depth > MaxArgumentDepth) {
    R->deliver("Argument lists nested too deeply or in a cycle, list not "
               "applied.\n");
    return ToolFailure;
  }
  Open.push_back(List);
  uint32_t Status = 0;
  for (uint32_t I = 0; I != List->count; ++I) {
    uint32_t Tag = List->pairs[I].tag;
    uintptr_t Value = List->pairs[I].value;
    auto *Pointer = reinterpret_cast<const void *>(Value);
    switch (Tag) {
    case VCC_TOOL_TAG_NESTED_LIST:
      Status |= parseArguments(R, static_cast<const TagValueList *>(Pointer),
                               Depth + 1, Open);
      break;
    case VCC_TOOL_TAG_DEBUG_STRING_CALLBACK:
      R->DebugStringCallback = reinterpret_cast<VCCDebugStringCallback>(Value);
      break;
    case VCC_TOOL_TAG_OBJECT:
      R->InputObject = static_cast<const VCCObjectRecord *>(Pointer);
      break;
    case VCC_TOOL_TAG_METADATA_BLOB:
      R->MetadataBlob = static_cast<const VCCMetadataBlobRecord *>(Pointer);
      break;
    case VCC_TOOL_TAG_METADATA_DESCRIPTOR:
      R->MetadataDescriptorList = static_cast<const MetadataDescriptor *>(Pointer);
      break;
    case VCC_TOOL_TAG_DIFF_OBJECT:
      R->DiffObject = static_cast<const VCCObjectRecord *>(Pointer);
      break;
    case VCC_TOOL_TAG_OBJECT_PIPELINE:
      R->ObjectPipeline = static_cast<const VCCObjectPipeline *>(Pointer);
      break;
    case VCC_TOOL_TAG_DIFF_OBJECT_PIPELINE:
      R->DiffObjectPipeline = static_cast<const VCCObjectPipeline *>(Pointer);
      break;
    case VCC_TOOL_TAG_CALLBACK_HANDLE:
      R->CallbackHandle = Value;
      break;
    case VCC_TOOL_TAG_STATISTICS_OUTPUT:
      R->StatisticsOutput = const_cast<void *>(Pointer);
      break;
    case VCC_TOOL_TAG_CODE_OUTPUT:
      R->CodeOutput = reinterpret_cast<VCCCodeRecord *>(Value);
      break;
    case VCC_TOOL_TAG_FILL_REQUEST:
      R->FillRequest = static_cast<const VCCMetadataFillRequest *>(Pointer);
      break;
    case VCC_TOOL_TAG_VERIFY:
      R->VerifyFlag = uint8_t(Value);
      break;
    case VCC_TOOL_TAG_DUMP:
      R->DumpFlag = uint8_t(Value);
      break;
    case VCC_TOOL_TAG_LISTING:
      R->ListingFlag = uint8_t(Value);
      break;
    default: {
      std::string Text = "Tool argument '" + std::to_string(Tag) + "' ignored.\n";
      R->deliver(Text.c_str());
      Status |= VCC_STATUS_IGNORED;
      break;
    }
    }
  }
  Open.pop_back();
  return Status;
}

// The export's debug dumps: an object's report, a filled block's print
// under a zeroed tool request.
void reportObject(std::string &Out, const uint8_t *Object, uint32_t Size) {
  llvm::raw_string_ostream OS(Out);
  MetadataObjectRecord Record{Object, Size};
  writeShaderReport(OS, &Record);
}

void printFilledMetadata(std::string &Out, const void *Layout,
                         const void *Block, uint32_t Size) {
  llvm::raw_string_ostream OS(Out);
  MetadataToolContext Zeroed;
  dumpMetadata(OS, &Zeroed, static_cast<const MetadataDescriptor *>(Layout),
               MetadataBlockView(Block, Size));
}

struct RegisterEntry {
  RegisterEntry() {
    setMetadataUtilityEntry(metadataUtility);
    setExportDumps(reportObject, printFilledMetadata);
  }
} TheEntry;

} // namespace

void setMetadataToolFillers(const MetadataRecordFiller *Table) {
  ToolFillers.store(Table);
}

void MetadataToolRequest::deliver(const char *Text) const {
  if (DebugStringCallback)
    DebugStringCallback(CallbackHandle, Text);
}

const MetadataToolContext *MetadataToolRequest::toolContext() {
  Tool.CallbackHandle = this;
  Tool.DebugStringCallback = DebugStringCallback ? forwardToRequest : nullptr;
  Tool.MetadataDescriptorList = MetadataDescriptorList;
  Tool.MetadataBlob = MetadataBlob ? MetadataBlockView(MetadataBlob->tree,
                                                       MetadataBlob->size)
                                   : MetadataBlockView();
  Tool.ApplicationType6 = ApplicationType6;
  Tool.ApplicationType4 = ApplicationType4;
  return &Tool;
}

const MetadataDescriptor *getStageLayout(uint32_t ShaderType,
                                         uint32_t GenerationCode) {
  static const char *const Stage[] = {"VS", "PS", "CS", "GS", "HS", "DS"};
  if (ShaderType > ObjectDomainShader || GenerationCode > 3)
    return nullptr;
  if (GenerationCode == 0 && ShaderType > ObjectPixelShader)
    return nullptr;
  std::string Name = "MK" + std::to_string(GenerationCode + 1) + "_" +
                     Stage[ShaderType] + "_SHADER";
  return findMetadataLayout(Name);
}

const char *getPipelineSlotName(uint32_t Slot) {
  static const char *const Names[] = {
      "DefaultShader",         "BinningShader",
      "VertexShader",          "BinningVertexShader",
      "TessControlShader",     "BinningTessControlShader",
      "TessEvalShader",        "BinningTessEvalShader",
      "GeometryShader",        "BinningGeometryShader",
      "FragmentShader",        "BinningFragmentShader"};
  return Slot < 12 ? Names[Slot] : "CompilerResultUnknown";
}

uint32_t parseToolArguments(MetadataToolRequest *Request,
                            const TagValueList *Arguments) {
  std::vector<const TagValueList *> Open;
  return parseArguments(Request, Arguments, 0, Open);
}

uint32_t dumpObject(MetadataToolRequest *R) {
  if (!R->InputObject) {
    R->deliver("No object file specified\n");
    return ToolFailure;
  }
  CurrentRequest Current(R);
  ShaderObjectHeader H;
  if (refuseShortObject(*R, R->InputObject, H))
    return ToolFailure;
  if (H.applicationType == 4)
    R->ApplicationType4 = 1;
  if (H.applicationType == 6)
    R->ApplicationType6 = 1;
  R->GenerationCode = H.generationCode;
  uint32_t Status = 0;

  if (R->CodeOutput) {
    const uint8_t *Code;
    uint32_t Count;
    findShaderCode(R->InputObject, H, Code, Count);
    R->CodeOutput->code = Code;
    R->CodeOutput->size = Count * 8;
  }

  if (R->StatisticsOutput) {
    // A context of its own without a reporter: its messages are dropped.
    MetadataContext S;
    S.setObject(static_cast<const uint8_t *>(R->InputObject->data),
                R->InputObject->data ? R->InputObject->size : 0);
    auto &Stats = *static_cast<StaticOBJStats *>(R->StatisticsOutput);
    uint32_t Result = computeShaderStats(S, Stats);
    Status |= Result;
    using namespace stats;
    if (!(Result & 1) && Stats.get(FieldGeneration) == 0 &&
        (Stats.get(memOpRptField(MLdc)) || Stats.get(memOpRptField(MLdgb)) ||
         Stats.get(memOpRptField(MLdlv)) || Stats.get(memOpRptField(MStib)) ||
         Stats.get(memOpRptField(MStgb)))) {
      R->deliver("Unsupported instructions found for Mk1 target.\n");
      Status |= ToolFailure;
    }
  }

  MetadataContext M;
  setUpObjectContext(M, R->InputObject, /*Strict=*/false);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  bool Trapped = false;
  try {
    const MetadataDescriptor *Layout = nullptr;
    if (H.applicationType != 4) {
      R->deliver("Unimplemented application type");
    } else if (H.shaderType > ObjectDomainShader) {
      R->deliver("Unimplemented shader type dumping support");
    } else {
      runLoader(R->InputObject, H.shaderType);
      Layout = getStageLayout(H.shaderType, H.generationCode);
      if (!Layout)
        R->deliver("Unrecognized Arch for dumping support");
    }
    if (Layout) {
      void *Tree = nullptr;
      Status |= M.fill(Layout, &Tree);
      if (!(Status & 1) && R->DumpFlag && R->DebugStringCallback && Tree) {
        OS << "\n";
        dumpMetadata(OS, R->toolContext(), Layout,
                     MetadataBlockView(Tree, M.totalSize()));
      }
    }
  } catch (const vgpu::FatalError &E) {
    deliverTrap(*R, E);
    Status |= MetadataToolTrapped;
    Trapped = true;
  }
  OS.flush();
  if (!Trapped && !Text.empty())
    R->deliver(Text.c_str());

  if (!Trapped && R->ListingFlag) {
    const uint8_t *Code;
    uint32_t Count;
    findShaderCode(R->InputObject, H, Code, Count);
    // The section may be unaligned.
    std::vector<uint32_t> Words(size_t(Count) * 2);
    if (Count)
      std::memcpy(Words.data(), Code, size_t(Count) * 8);
    printShaderListing(R->toolContext(), Words.data(), Count * 8,
                       R->GenerationCode);
  }
  return Status;
}

uint32_t dumpPipeline(MetadataToolRequest *R) {
  if (!R->ObjectPipeline) {
    R->deliver("No object pipeline specified\n");
    return ToolFailure;
  }
  CurrentRequest Current(R);
  R->GenerationCode = MixedGenerations;
  uint32_t A = scanPipeline(R->ObjectPipeline, R->GenerationCode);
  if (A == 0)
    return 0;
  if (A != 4) {
    R->deliver("Unimplemented application type");
    return ToolFailure;
  }
  R->ApplicationType4 = 1;
  MetadataContext M;
  PipelineObjects Objects(R->ObjectPipeline);
  setUpPipelineContext(M, Objects, /*Strict=*/true);
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t Status = 0;
  const MetadataDescriptor *Layout = findMetadataLayout("ORVANE_PROGRAM");
  try {
    void *Tree = nullptr;
    Status = M.fill(Layout, &Tree);
    if (!(Status & 1) && R->DumpFlag && R->DebugStringCallback && Tree) {
      OS << "\n";
      dumpMetadata(OS, R->toolContext(), Layout,
                   MetadataBlockView(Tree, M.totalSize()));
    }
    OS.flush();
    if (!Text.empty())
      R->deliver(Text.c_str());
  } catch (const vgpu::FatalError &E) {
    deliverTrap(*R, E);
    Status |= MetadataToolTrapped;
  }
  return Status;
}

uint32_t compareObjects(MetadataToolRequest *R, llvm::raw_ostream &OS,
                        const VCCObjectRecord *Input,
                        const VCCObjectRecord *Diff, llvm::Twine Prefix) {
  struct Field {
    const char *Label;
    uint32_t Word;
    bool Hex;
  };
  static const Field ConstFields[] = {
      {".Value[0]", 0, true}, {".Value[1]", 1, true},
      {".Value[2]", 2, true}, {".Value[3]", 3, true},
      {".RegIdx", 4, false},  {".DataFormatType", 5, false},
      {".RegPrecision", 6, false}, {".ConstFlags", 7, true}};
  struct Table {
    uint32_t Type;
    const char *Name;
    unsigned Fields;
  } Tables[] = {{SECT_CONST_TAB, "SECT_CONST_TAB", 8},
                {SECT_IMM_CONST_BUF_TAB, "SECT_IMM_CONST_BUF_TAB", 4},
                {SECT_DEF_CONST_BUF_TAB, "SECT_DEF_CONST_BUF_TAB", 4},
                {SECT_SHADER_CODE, "SECT_SHADER_CODE", 0}};
  std::string P = Prefix.str();
  MetadataContext MA, MB;
  MA.setObject(Input && Input->data ? static_cast<const uint8_t *>(Input->data)
                                    : nullptr,
               Input && Input->data ? Input->size : 0);
  MB.setObject(Diff && Diff->data ? static_cast<const uint8_t *>(Diff->data)
                                  : nullptr,
               Diff && Diff->data ? Diff->size : 0);
  uint32_t Status = 0;
  auto Line = [&](const std::string &Path, bool Hex, uint64_t A, uint64_t B) {
    OS << Path << (Hex ? ": 0x" : ": ");
    Hex ? OS.write_hex(A) : OS << A;
    OS << (Hex ? " != 0x" : " != ");
    Hex ? OS.write_hex(B) : OS << B;
    OS << "\n";
    Status |= MetadataDifference;
  };
  for (const Table &T : Tables) {
    const uint8_t *DA, *DB;
    ShaderObjectSectionEntry EA, EB;
    if (uint32_t S = MA.findSection(T.Type, &DA, &EA))
      return Status | S;
    if (uint32_t S = MB.findSection(T.Type, &DB, &EB))
      return Status | S;
    // Elements too small for the fields compared count as missing.
    uint32_t Need = T.Fields ? T.Fields * 4 : 8;
    if ((EA.count && EA.elementSize < Need) || (EB.count && EB.elementSize < Need))
      return Status | ToolFailure;
    bool Code = T.Type == SECT_SHADER_CODE;
    if (EA.count != EB.count)
      Line(P + T.Name + (Code ? ".NumInstructions" : ".NumConstants"), false,
           EA.count, EB.count);
    if (!Code) {
      if (EA.count != EB.count)
        continue;
      for (uint32_t I = 0; I != EA.count; ++I) {
        const uint8_t *A = MetadataContext::getSectionElement(DA, EA, I);
        const uint8_t *B = MetadataContext::getSectionElement(DB, EB, I);
        if (!A || !B)
          return Status | ToolFailure;
        for (unsigned F = 0; F != T.Fields; ++F) {
          const Field &Fd = ConstFields[F];
          uint32_t VA = readObjectWord(A + 4 * Fd.Word);
          uint32_t VB = readObjectWord(B + 4 * Fd.Word);
          if (VA != VB)
            Line(P + T.Name + "[" + std::to_string(I) + "]" + Fd.Label, Fd.Hex,
                 VA, VB);
        }
      }
      continue;
    }
    uint32_t N = std::min(EA.count, EB.count);
    for (uint32_t I = 0; I != N; ++I) {
      const uint8_t *A = MetadataContext::getSectionElement(DA, EA, I);
      const uint8_t *B = MetadataContext::getSectionElement(DB, EB, I);
      if (!A || !B)
        return Status | ToolFailure;
      uint32_t ALo = readObjectWord(A), AHi = readObjectWord(A + 4);
      uint32_t BLo = readObjectWord(B), BHi = readObjectWord(B + 4);
      if (ALo == BLo && AHi == BHi)
        continue;
      std::string Path = P + T.Name + "[" + std::to_string(I) + "]";
      Line(Path + ".uint64Bits", true, (uint64_t(AHi) << 32) | ALo,
           (uint64_t(BHi) << 32) | BLo);
      std::string TA = disassembleInstruction(ALo, AHi, R->GenerationCode);
      std::string TB = disassembleInstruction(BLo, BHi, R->GenerationCode);
      if (TA != TB)
        OS << Path << ".Asm: " << TA << " != " << TB << "\n";
    }
  }
  return Status;
}

uint32_t diffObject(MetadataToolRequest *R) {
  if (!R->InputObject) {
    R->deliver("No input object file specified\n");
    return ToolFailure;
  }
  if (!R->DiffObject) {
    R->deliver("No diff object file specified\n");
    return ToolFailure;
  }
  CurrentRequest Current(R);
  ShaderObjectHeader HA, HB;
  if (refuseShortObject(*R, R->InputObject, HA) ||
      refuseShortObject(*R, R->DiffObject, HB))
    return ToolFailure;
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t Status = 0;
  bool Mismatch = false;
  if (HA.applicationType != HB.applicationType) {
    OS << "Header.ApplicationType: " << HA.applicationType << " != "
       << HB.applicationType << "\n";
    Mismatch = true;
  }
  if (HA.shaderType != HB.shaderType) {
    OS << "Header.ShaderType: " << HA.shaderType << " != " << HB.shaderType
       << "\n";
    Mismatch = true;
  }
  if (Mismatch) {
    OS << "Header mismatch, skipping the rest of the diff.\n";
    Status = MetadataDifference;
  } else {
    const MetadataDescriptor *Layout = nullptr;
    if (HA.shaderType > ObjectDomainShader)
      R->deliver("Unimplemented shader type for diff support");
    else if (!(Layout = getStageLayout(HA.shaderType, HA.generationCode)))
      R->deliver("Unrecognized Arch for diff support");
    if (Layout) {
      MetadataContext MA, MB;
      setUpObjectContext(MA, R->InputObject, /*Strict=*/true);
      setUpObjectContext(MB, R->DiffObject, /*Strict=*/false);
      void *TA = nullptr, *TB = nullptr;
      uint32_t SA = MA.fill(Layout, &TA);
      Status |= SA;
      if (SA & 1) {
        OS << "Unable to load input metadata.\n";
      } else {
        uint32_t SB = MB.fill(Layout, &TB);
        Status |= SB;
        if (SB & 1)
          OS << "Unable to load diff metadata.\n";
        else
          Status |= compareMetadata(OS, R->toolContext(),
                                    MetadataBlockView(TA, MA.totalSize()),
                                    MetadataBlockView(TB, MB.totalSize()),
                                    Layout);
      }
    }
    Status |= compareObjects(R, OS, R->InputObject, R->DiffObject, "");
  }
  OS.flush();
  if (!Text.empty())
    R->deliver(Text.c_str());
  return Status;
}

uint32_t diffPipeline(MetadataToolRequest *R) {
  if (!R->ObjectPipeline) {
    R->deliver("No object pipeline specified\n");
    return ToolFailure;
  }
  if (!R->DiffObjectPipeline) {
    R->deliver("No diff object pipeline specified\n");
    return ToolFailure;
  }
  CurrentRequest Current(R);
  R->GenerationCode = MixedGenerations;
  uint32_t A = scanPipeline(R->ObjectPipeline, R->GenerationCode);
  uint32_t G = MixedGenerations;
  uint32_t B = scanPipeline(R->DiffObjectPipeline, G);
  if (A != B) {
    R->deliver("Application type mismatch\n");
    return ToolFailure;
  }
  if (R->GenerationCode != G) {
    R->deliver("Arch type mismatch\n");
    return ToolFailure;
  }
  if (A == 0)
    return 0;
  if (A != 4) {
    R->deliver("Unimplemented application type");
    return ToolFailure;
  }
  MetadataContext MA, MB;
  PipelineObjects ObjectsA(R->ObjectPipeline), ObjectsB(R->DiffObjectPipeline);
  setUpPipelineContext(MA, ObjectsA, /*Strict=*/true);
  setUpPipelineContext(MB, ObjectsB, /*Strict=*/false);
  const MetadataDescriptor *Layout = findMetadataLayout("ORVANE_PROGRAM");
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t Status = 0;
  try {
    void *TA = nullptr, *TB = nullptr;
    uint32_t SA = MA.fill(Layout, &TA);
    Status |= SA;
    if (SA & 1) {
      OS << "Unable to load input metadata.\n";
    } else {
      uint32_t SB = MB.fill(Layout, &TB);
      Status |= SB;
      if (SB & 1)
        OS << "Unable to load diff metadata.\n";
      else
        Status |= compareMetadata(OS, R->toolContext(),
                                  MetadataBlockView(TA, MA.totalSize()),
                                  MetadataBlockView(TB, MB.totalSize()), Layout);
    }
    for (uint32_t I = 0; I < R->ObjectPipeline->count; ++I) {
      const VCCObjectRecord *SlotA = pipelineSlot(R->ObjectPipeline, I);
      const VCCObjectRecord *SlotB = pipelineSlot(R->DiffObjectPipeline, I);
      if (SlotA && SlotB)
        Status |= compareObjects(R, OS, SlotA, SlotB,
                                 llvm::Twine(getPipelineSlotName(I)) + ".");
    }
    OS.flush();
    if (!Text.empty())
      R->deliver(Text.c_str());
  } catch (const vgpu::FatalError &E) {
    deliverTrap(*R, E);
    Status = MetadataToolTrapped;
  }
  return Status;
}

uint32_t metadataUtility(const TagValueList *Arguments) {
  MetadataToolRequest R;
  uint32_t S = parseToolArguments(&R, Arguments);
  if (S & 1)
    return S;
  const VCCObjectRecord *In = R.InputObject;

  if (R.VerifyFlag) {
    CurrentRequest Current(&R);
    MetadataContext M;
    setUpObjectContext(M, In, /*Strict=*/false);
    uint32_t V;
    if (!R.MetadataDescriptorList) {
      R.deliver("No metadata descriptor specified\n");
      V = ToolFailure;
    } else {
      V = verifyMetadata(&M, R.MetadataDescriptorList);
    }
    S |= V;
    if (S & 1)
      return S;
  }
  if (R.DumpFlag && R.MetadataBlob) {
    S |= dumpMetadataBlob(*R.toolContext());
    if (S & 1)
      return S;
  }
  if (In) {
    S |= dumpObject(&R);
    if (S & 1)
      return S;
    if (R.DiffObject) {
      S |= diffObject(&R);
      if (S & 1)
        return S;
    }
  }
  if (R.ObjectPipeline) {
    S |= dumpPipeline(&R);
    if (S & 1)
      return S;
    if (R.DiffObjectPipeline) {
      S |= diffPipeline(&R);
      if (S & 1)
        return S;
    }
  }
  if (const VCCMetadataFillRequest *F = R.FillRequest) {
    if (!F->descriptorList) {
      R.deliver("No metadata descriptor specified\n");
      return S | ToolFailure;
    }
    if (!F->size || !F->buffer) {
      R.deliver("No return metadata pointer specified\n");
      return S | ToolFailure;
    }
    CurrentRequest Current(&R);
    MetadataContext M;
    setUpObjectContext(M, In, /*Strict=*/false);
    M.setCallerBuffer(F->buffer, F->size);
    return S | M.fill(static_cast<const MetadataDescriptor *>(F->descriptorList),
                      nullptr);
  }
  return S;
}

} // namespace vcc
