//===- MetadataPrint.cpp - Record printers and the print dispatcher ------===//
//
// Text of a record: its header "[NAME] (Ver 1.N)" where the caller left the
// stream, then one field line per member at the indentation plus 2, each
// label padded to 52 characters. Arrays list their elements at the
// indentation plus 4 under labels "member[i]:" of the same width, embedded
// records print their header on the member's line.
//
//===----------------------------------------------------------------------===//
#include "llvm/lib/VCC/MetadataTool/MetadataForms.h"

#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>

namespace vcc {
namespace metadata_tool {

namespace {

constexpr unsigned LabelWidth = 52;

struct EnumName {
  uint32_t Code;
  const char *Name;
};

llvm::raw_ostream &printEnum(llvm::raw_ostream &OS, uint32_t Code,
                             const EnumName *Names, size_t Count) {
  OS << Code;
  for (size_t I = 0; I != Count; ++I)
    if (Names[I].Code == Code)
      return OS << Names[I].Name;
  return OS;
}

template <size_t N>
llvm::raw_ostream &printEnum(llvm::raw_ostream &OS, uint32_t Code,
                             const EnumName (&Names)[N]) {
  return printEnum(OS, Code, Names, N);
}

constexpr uint32_t Unknown = 0xFFFFFFFFu;

const struct FormOverride {
  MetadataRecordId Record;
  const char *Member;
  MemberForm Form;
} FormOverrides[] = {
    {MetadataRecordId::BITMASK, "words", {ValueForm::Hex, nullptr, "unsigned int"}},
    {MetadataRecordId::SMALL_BITMASK, "word", {ValueForm::Hex, nullptr, nullptr}},
    {MetadataRecordId::STRING, "string", {ValueForm::Inline, nullptr, "char"}},
    {MetadataRecordId::ORVANE_OBJ_DATA, "objData", {ValueForm::HexBlock, nullptr, "unsigned int"}},
    {MetadataRecordId::ORVANE_GENERIC_SYMBOL, "physicalRegisterPrecision", {ValueForm::Precision, nullptr, nullptr}},
    {MetadataRecordId::ORVANE_CBCACHE_ENTRY, "sourceSlot", {ValueForm::UboSlot, nullptr, nullptr}},
    {MetadataRecordId::ORVANE_BOOLEAN_CONSTANT_EXPRESSION, "sourceSlot", {ValueForm::UboSlot, nullptr, nullptr}},
    {MetadataRecordId::ORVANE_GENERIC_SYMBOL, "interplMode", {ValueForm::Enum, printInterplMode, nullptr}},
    {MetadataRecordId::ORVANE_PS_GENERATED_INPUTS, "fragCoordSamplePosition", {ValueForm::Enum, printFragCoordSamplePosition, nullptr}},
    {MetadataRecordId::ORVANE_GS_DESC, "inputPrimitive", {ValueForm::Enum, printInputPrimitive, nullptr}},
    {MetadataRecordId::ORVANE_GS_DESC, "outputPrimitive", {ValueForm::Enum, printOutputPrimitive, nullptr}},
    {MetadataRecordId::ORVANE_DS_DESC, "domainType", {ValueForm::Enum, printDomainType, nullptr}},
    {MetadataRecordId::ORVANE_DS_DESC, "outPrimType", {ValueForm::Enum, printOutPrimType, nullptr}},
    {MetadataRecordId::ORVANE_DS_DESC, "partitionType", {ValueForm::Enum, printPartitionType, nullptr}},
    {MetadataRecordId::ORVANE_DS_DESC, "orientationType", {ValueForm::Enum, printOrientationType, nullptr}},
    {MetadataRecordId::ORVANE_HS_DESC, "domainType", {ValueForm::Enum, printDomainType, nullptr}},
    {MetadataRecordId::ORVANE_HS_DESC, "outPrimType", {ValueForm::Enum, printOutPrimType, nullptr}},
    {MetadataRecordId::ORVANE_HS_DESC, "partitionType", {ValueForm::Enum, printPartitionType, nullptr}},
    {MetadataRecordId::ORVANE_HS_DESC, "orientationType", {ValueForm::Enum, printOrientationType, nullptr}},
    {MetadataRecordId::ORVANE_INITIAL_TEXTURE_DATA, "initialIJCoordinate", {ValueForm::Enum, printInitialIJCoordinate, nullptr}},
    {MetadataRecordId::ORVANE_PS_OUTPUTS, "conservativeZMode", {ValueForm::Enum, printConservativeZMode, nullptr}},
    {MetadataRecordId::SHADER_TYPE, "shaderType", {ValueForm::Enum, printShaderType, nullptr}},
    {MetadataRecordId::ORVANE_RT_DESC, "formats", {ValueForm::Enum, printRenderTargetFormat, "VCC_RenderTargetFormat"}},
    {MetadataRecordId::ORVANE_BINDLESS_GROUP_EMULATION_DATA, "resourceType", {ValueForm::Enum, printBindlessResourceType, nullptr}},
    {MetadataRecordId::ORVANE_BINDLESS_MAPPING_DATA, "slotType", {ValueForm::Enum, printBindlessSlotType, nullptr}},
    {MetadataRecordId::ORVANE_COLOR_SPACE_CONVERSION_INFO, "yuvCSCStandard", {ValueForm::Enum, printYuvCSCStandard, nullptr}},
    {MetadataRecordId::ORVANE_INITIAL_TEXTURE_LOAD, "opcode", {ValueForm::Enum, printInitialTextureLoadOpcode, nullptr}},
};

} // namespace

MemberForm memberForm(const MetadataMember &M) {
  for (const FormOverride &O : FormOverrides)
    if (O.Record == M.Record && std::strcmp(O.Member, M.Name) == 0)
      return O.Form;
  switch (M.Kind) {
  case MetadataMemberKind::Handle:
    return {ValueForm::Handle, nullptr, nullptr};
  case MetadataMemberKind::Text:
    return {ValueForm::Text, nullptr, nullptr};
  case MetadataMemberKind::Words:
    return {ValueForm::Unsigned, nullptr, "unsigned int"};
  case MetadataMemberKind::Bytes:
    return {ValueForm::Raw, nullptr, "unsigned char"};
  default:
    return {ValueForm::Unsigned, nullptr, nullptr};
  }
}

void writeValue(llvm::raw_ostream &OS, const MemberForm &F, uint32_t Value,
                bool Named) {
  switch (F.Form) {
  case ValueForm::Hex:
  case ValueForm::Handle:
    OS << "0x";
    llvm::write_hex(OS, Value, llvm::HexPrintStyle::Lower);
    return;
  case ValueForm::Enum:
    F.Enum(OS, Value);
    return;
  case ValueForm::Raw:
    OS << char(Value);
    return;
  case ValueForm::Precision:
    OS << Value;
    if (Value == 0)
      OS << " (Full)";
    else if (Value == 1)
      OS << " (Half)";
    return;
  case ValueForm::UboSlot:
    OS << Value;
    if (Named && Value == 14)
      OS << " (VTARN_NAMED_CONSTANT_UBO_INDEX)";
    else if (Named && Value == 15)
      OS << " (VTARN_DEFAULT_UBO_INDEX)";
    else if (Named && Value == 16)
      OS << " (VTARN_DCB_UBO_INDEX)";
    return;
  default:
    OS << Value;
    return;
  }
}

bool readMemberValue(MetadataBlockView View, uint64_t At,
                     const MetadataMember &M, uint32_t &Value) {
  if (!readMetadataWord(View, At + M.Offset, Value))
    return false;
  if (M.Kind == MetadataMemberKind::Bits)
    Value = (Value >> M.Bit) & (M.Width >= 32 ? ~0u : (1u << M.Width) - 1);
  return true;
}

const MetadataMember *recordMembers(const MetadataRecordInfo &Info) {
  return metadataMembers() + Info.FirstMember;
}

namespace {

// Prints records of one block; every array it follows is counted against
// the block's size, so a block whose arrays alias cannot make it print more
// than the block holds.
class RecordPrinter {
public:
  RecordPrinter(llvm::raw_ostream &OS, MetadataBlockView View)
      : OS(OS), View(View), Budget(View.size) {}

  void record(uint32_t Id, const MetadataToolContext *Context, uint64_t At,
              unsigned N);
  uint32_t status() const { return Status; }
  void fail() { Status |= MetadataFailure; }
  bool claim(uint64_t Bytes) {
    if (Bytes > Budget) {
      fail();
      return false;
    }
    Budget -= Bytes;
    return true;
  }

private:
  void label(unsigned N, const char *Name) {
    OS.indent(N + 2) << Name << ':';
    size_t Length = std::strlen(Name) + 1;
    if (Length < LabelWidth)
      OS.indent(LabelWidth - Length);
  }
  void elementLabel(unsigned N, const char *Name, uint32_t Index) {
    OS.indent(N + 4) << Name << '[' << Index << "]:";
    size_t Length = std::strlen(Name);
    if (Length < LabelWidth - 4)
      OS.indent(LabelWidth - 4 - Length);
  }
  uint32_t word(uint64_t Offset) {
    uint32_t W = 0;
    if (!readMetadataWord(View, Offset, W))
      fail();
    return W;
  }
  // The Count elements of Size bytes at the offset in the member at Field,
  // or null (a failure when Count is not 0).
  const uint8_t *target(uint64_t Field, uint32_t Count, uint64_t Size) {
    if (Count == 0)
      return nullptr;
    uint32_t Offset = word(Field);
    const uint8_t *Bytes = metadataBytes(View, Offset, Count * Size);
    if (!Bytes || !claim(Count * Size)) {
      fail();
      return nullptr;
    }
    return Bytes;
  }
  void member(const MetadataRecordInfo &Info, const MetadataMember &M,
              const MetadataToolContext *Context, uint64_t At, unsigned N);
  void hexBlock(const uint8_t *Words, uint32_t Count, unsigned N);

  llvm::raw_ostream &OS;
  MetadataBlockView View;
  uint64_t Budget;
  uint32_t Status = 0;
};

void RecordPrinter::record(uint32_t Id, const MetadataToolContext *Context,
                           uint64_t At, unsigned N) {
  const MetadataRecordInfo *Info = metadataRecord(Id);
  if (!Info || !View.contains(At, Info->Size)) {
    fail();
    return;
  }
  OS << '[' << Info->Name << "] (Ver " << MetadataMajorVersion << '.'
     << Info->MinorVersion << ")\n";
  const MetadataMember *Members = recordMembers(*Info);
  for (unsigned I = 0; I != Info->NumMembers; ++I)
    member(*Info, Members[I], Context, At, N);
}

void RecordPrinter::member(const MetadataRecordInfo &Info,
                           const MetadataMember &M,
                           const MetadataToolContext *Context, uint64_t At,
                           unsigned N) {
  MemberForm F = memberForm(M);
  switch (M.Kind) {
  case MetadataMemberKind::Flags:
    return;
  case MetadataMemberKind::Word:
  case MetadataMemberKind::Handle:
  case MetadataMemberKind::Bits: {
    uint32_t Value = 0;
    if (!readMemberValue(View, At, M, Value))
      fail();
    label(N, M.Name);
    writeValue(OS, F, Value, Context && Context->ApplicationType6);
    OS << '\n';
    return;
  }
  case MetadataMemberKind::Text: {
    uint32_t Offset = word(At + M.Offset);
    const char *Text = metadataText(View, Offset);
    if (Offset && !Text)
      fail();
    label(N, M.Name);
    OS << (Text ? Text : "(null)") << '\n';
    return;
  }
  case MetadataMemberKind::Embed:
    label(N, M.Name);
    record(uint32_t(M.Child), nullptr, At + M.Offset, N + 2);
    return;
  case MetadataMemberKind::Records: {
    const MetadataRecordInfo *Child = metadataRecord(M.Child);
    uint32_t Count = word(At + M.CountOffset);
    label(N, M.Name);
    OS << '[' << Child->Name << "][" << Count << "] \n";
    const uint8_t *Elements = target(At + M.Offset, Count, Child->Size);
    if (!Elements)
      return;
    uint64_t First = uint64_t(Elements - View.bytes);
    // Only the constant expressions and the cache entries read the context.
    const MetadataToolContext *ChildContext =
        M.Child == MetadataRecordId::ORVANE_CBCACHE_ENTRY ||
                M.Child == MetadataRecordId::ORVANE_BOOLEAN_CONSTANT_EXPRESSION
            ? Context
            : nullptr;
    for (uint32_t I = 0; I != Count; ++I) {
      elementLabel(N, M.Name, I);
      record(uint32_t(M.Child), ChildContext, First + uint64_t(I) * Child->Size,
             N + 4);
    }
    return;
  }
  case MetadataMemberKind::Words:
  case MetadataMemberKind::Bytes: {
    uint32_t Count = word(At + M.CountOffset);
    uint64_t Size = M.Kind == MetadataMemberKind::Words ? 4 : 1;
    label(N, M.Name);
    OS << F.ElementType << '[' << Count << "] ";
    const uint8_t *Elements = target(At + M.Offset, Count, Size);
    if (F.Form == ValueForm::Inline) {
      if (Elements)
        OS.write(reinterpret_cast<const char *>(Elements), Count);
      OS << '\n';
      return;
    }
    OS << '\n';
    if (F.Form == ValueForm::HexBlock) {
      hexBlock(Elements, Elements ? Count : 0, N);
      return;
    }
    if (!Elements)
      return;
    for (uint32_t I = 0; I != Count; ++I) {
      uint32_t Value = Elements[I * Size];
      if (Size == 4)
        std::memcpy(&Value, Elements + I * Size, 4);
      elementLabel(N, M.Name, I);
      writeValue(OS, F, Value);
      OS << '\n';
    }
    return;
  }
  }
}

// Four words of eight digits to a line, "0x" before the first, the lines
// aligned under the first digit.
void RecordPrinter::hexBlock(const uint8_t *Words, uint32_t Count, unsigned N) {
  OS.indent(N + 2 + LabelWidth) << "0x";
  for (uint32_t I = 0; I != Count; ++I) {
    uint32_t Word;
    std::memcpy(&Word, Words + uint64_t(I) * 4, 4);
    OS << llvm::format("%08x", Word);
    if (I % 4 == 3)
      OS << '\n' << std::string(N + 2 + LabelWidth + 2, ' ');
  }
  OS << '\n';
}

std::string childName(llvm::StringRef Prefix, const char *Name) {
  if (!Name)
    Name = "[unnamed]";
  if (!*Name)
    return Prefix.str();
  if (Prefix.empty())
    return Name;
  return (Prefix + "." + Name).str();
}

// Walks a layout over a block, printing each record it reaches.
class DumpWalker {
public:
  DumpWalker(llvm::raw_ostream &OS, const MetadataToolContext *Context,
             MetadataBlockView View)
      : OS(OS), Context(Context), View(View), Printer(OS, View) {}

  void list(const MetadataDescriptor *List, uint64_t At,
            const std::string &Path, unsigned N, unsigned Depth);
  uint32_t status() const { return Printer.status(); }

private:
  bool unexpected(unsigned N) {
    OS.indent(N) << "Unexpected descriptor type\n";
    Printer.fail();
    return false;
  }
  bool entry(const MetadataDescriptor &E, uint64_t At, const std::string &Path,
             unsigned N, unsigned Depth);

  llvm::raw_ostream &OS;
  const MetadataToolContext *Context;
  MetadataBlockView View;
  RecordPrinter Printer;
  unsigned Entries = 0;
};

void DumpWalker::list(const MetadataDescriptor *List, uint64_t At,
                      const std::string &Path, unsigned N, unsigned Depth) {
  if (!List || Depth > MaxWalkDepth) {
    unexpected(N);
    return;
  }
  for (; List->kind != MetadataDescriptorKind::End; ++List) {
    if (++Entries > MaxWalkEntries) {
      unexpected(N);
      return;
    }
    if (!entry(*List, At, Path, N, Depth))
      return;
  }
}

// Returns false when the entry ends its list.
bool DumpWalker::entry(const MetadataDescriptor &E, uint64_t At,
                       const std::string &Path, unsigned N, unsigned Depth) {
  uint64_t Left = View.size - At;
  switch (E.kind) {
  case MetadataDescriptorKind::Embed:
    if (uint64_t(E.offset) + E.size <= Left)
      list(E.child, At + E.offset, childName(Path, E.name), N, Depth + 1);
    else
      Printer.fail();
    return true;
  case MetadataDescriptorKind::Array: {
    uint32_t Target = 0;
    if (!readMetadataWord(View, At + E.offset, Target)) {
      Printer.fail();
      return true;
    }
    std::string Name = childName(Path, E.name);
    if (Target == 0) {
      OS.indent(N) << Name << ": NULL\n";
      return true;
    }
    // An element lies behind the part that points to it: the walk always
    // moves forward.
    if (Target > At && View.contains(Target, E.size) && Printer.claim(E.size))
      list(E.child, Target, Name, N, Depth + 1);
    else
      Printer.fail();
    return true;
  }
  case MetadataDescriptorKind::Struct: {
    uint32_t Id = E.structureId();
    const MetadataRecordInfo *Info = metadataRecord(Id);
    if (Left < E.size) {
      Printer.fail();
      return false;
    }
    if (!Info) {
      OS.indent(N) << "Unrecognized structure id " << Id;
      Printer.fail();
      return false;
    }
    if (Left < Info->Size) {
      Printer.fail();
      return false;
    }
    if (!Path.empty())
      OS << Path << ": ";
    bool Reads = Id == uint32_t(MetadataRecordId::ORVANE_CBCACHE_ENTRY) ||
                 Id == uint32_t(MetadataRecordId::ORVANE_CBCACHE) ||
                 Id == uint32_t(MetadataRecordId::ORVANE_BOOLEAN_CONSTANT_EXPRESSION) ||
                 Id == uint32_t(MetadataRecordId::ORVANE_BOOLEAN_CF_MASK_INFO);
    Printer.record(Id, Reads ? Context : nullptr, At, N + 2);
    return false;
  }
  default:
    unexpected(N);
    return true;
  }
}

} // namespace
} // namespace metadata_tool

using namespace metadata_tool;

namespace {

thread_local const MetadataToolContext *CurrentToolContext = nullptr;

const EnumName InterplModes[] = {
    {0, " (Linear)"}, {1, " (Flat)"}, {2, " (Zero)"}, {3, " (One)"}};
const EnumName FragCoordSamplePositions[] = {{0, " (Center (.5,.5))"},
                                             {1, " (Centroid)"},
                                             {2, " (Center (0,0))"},
                                             {3, " (Sample)"}};
const EnumName OutputPrimitives[] = {{Unknown, " (Unknown)"},
                                     {0, " (PointList)"},
                                     {1, " (LineStrip)"},
                                     {2, " (TriStrip)"}};
const EnumName DomainTypes[] = {
    {0, " (Quad)"}, {1, " (Triangle)"}, {2, " (Line)"}, {3, " (Unknown)"}};
const EnumName OutPrimTypes[] = {{Unknown, " (Unknown)"},
                                 {0, " (Point)"},
                                 {1, " (Line)"},
                                 {2, " (TriangleCW)"},
                                 {3, " (TriangleCCW)"}};
const EnumName OrientationTypes[] = {
    {Unknown, " (Unknown)"}, {0, " (CCW)"}, {1, " (CW)"}};
const EnumName PartitionTypes[] = {{Unknown, " (Unknown)"},
                                   {0, " (Integer)"},
                                   {1, " (Pow2)"},
                                   {2, " (FracOdd)"},
                                   {3, " (FracEven)"}};
const EnumName IJCoordinates[] = {
    {0, " (ijPerspCenter)"},    {1, " (ijNonPerspCenter)"},
    {2, " (ijPerspCentroid)"},  {3, " (ijNonPerspCentroid)"},
    {4, " (ijPerspSample)"},    {5, " (ijNonPerspSample)"}};
const EnumName ConservativeZModes[] = {
    {0, " (Disabled)"}, {1, " (GreaterEqual)"}, {2, " (LessEqual)"}};
const EnumName ShaderTypes[] = {{0, " (VS)"},  {1, " (TCS)"}, {2, " (TES)"},
                                {3, " (GS)"},  {4, " (FS)"},  {5, " (CS)"}};
const EnumName RenderTargetFormats[] = {{0, " (Float32)"}, {1, " (Float16)"},
                                        {2, " (Int32)"},   {3, " (Int16)"},
                                        {4, " (Uint32)"},  {5, " (Uint16)"}};
const EnumName BindlessResourceTypes[] = {
    {0, " (Texture)"},         {1, " (Sampler)"},
    {2, " (CBuffer)"},         {3, " (Vertex)"},
    {4, " (RWBuffer)"},        {5, " (Image)"},
    {6, " (ROImage)"},         {7, " (Sampler+Texture)"},
    {8, " (InputTarget)"},     {9, " (DescriptorTable)"},
    {10, " (D3DRootTable)"},   {11, " (TessPatchBuf)"},
    {12, " (TessFactorBuf)"},  {13, " (D3DImmCB)"},
    {14, " (D3DFTCB)"},        {15, " (D3DTPCB)"},
    {16, " (MultiViewCB)"}};
const EnumName BindlessSlotTypes[] = {
    {0, " (Texture)"},       {1, " (Sampler)"},      {2, " (CBuffer)"},
    {3, " (UAV)"},           {4, " (Vertex)"},       {5, " (BindlessBase)"},
    {6, " (InternalCB)"},    {7, " (InternalCBPtr)"}, {8, " (ChromaSampler)"},
    {9, " (SharedConstant)"}};
const EnumName YuvCSCStandards[] = {{0, " (Unknown)"},
                                    {1, " (ITU_601)"},
                                    {2, " (ITU_601_FULL_RANGE)"},
                                    {3, " (ITU_709)"}};
const EnumName InitialTextureLoadOpcodes[] = {
    {Unknown, " (Unknown)"}, {0, " (PI2GPR)"},    {1, " (Sample)"},
    {2, " (Gather4R)"},      {3, " (Gather4G)"},  {4, " (Gather4B)"},
    {5, " (Gather4A)"},      {6, " (PI2Color)"}};

} // namespace

MetadataToolContextScope::MetadataToolContextScope(
    const MetadataToolContext *Context)
    : Previous(CurrentToolContext) {
  CurrentToolContext = Context;
}

MetadataToolContextScope::~MetadataToolContextScope() {
  CurrentToolContext = Previous;
}

const MetadataToolContext *currentMetadataToolContext() {
  return CurrentToolContext;
}

void logToolMessage(const char *Text) {
  const MetadataToolContext *Context = CurrentToolContext;
  if (Context && Context->DebugStringCallback && Text)
    Context->DebugStringCallback(Context->CallbackHandle, Text);
}

llvm::raw_ostream &printInterplMode(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, InterplModes);
}
llvm::raw_ostream &printFragCoordSamplePosition(llvm::raw_ostream &OS,
                                                uint32_t Code) {
  return printEnum(OS, Code, FragCoordSamplePositions);
}
llvm::raw_ostream &printInputPrimitive(llvm::raw_ostream &OS, uint32_t Code) {
  static const EnumName Names[] = {{Unknown, " (Unknown)"}, {0, " (Point)"},
                                   {1, " (Line)"},          {2, " (Tri)"},
                                   {3, " (LineAdj)"},       {4, " (TriAdj)"}};
  if (Code >= 5 && Code <= 36)
    return OS << Code << " (Patch" << Code - 4 << ')';
  return printEnum(OS, Code, Names);
}
llvm::raw_ostream &printOutputPrimitive(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, OutputPrimitives);
}
llvm::raw_ostream &printDomainType(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, DomainTypes);
}
llvm::raw_ostream &printOutPrimType(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, OutPrimTypes);
}
llvm::raw_ostream &printOrientationType(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, OrientationTypes);
}
llvm::raw_ostream &printPartitionType(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, PartitionTypes);
}
llvm::raw_ostream &printInitialIJCoordinate(llvm::raw_ostream &OS,
                                            uint32_t Code) {
  return printEnum(OS, Code, IJCoordinates);
}
llvm::raw_ostream &printConservativeZMode(llvm::raw_ostream &OS,
                                          uint32_t Code) {
  return printEnum(OS, Code, ConservativeZModes);
}
llvm::raw_ostream &printShaderType(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, ShaderTypes);
}
llvm::raw_ostream &printRenderTargetFormat(llvm::raw_ostream &OS,
                                           uint32_t Code) {
  return printEnum(OS, Code, RenderTargetFormats);
}
llvm::raw_ostream &printBindlessResourceType(llvm::raw_ostream &OS,
                                             uint32_t Code) {
  return printEnum(OS, Code, BindlessResourceTypes);
}
llvm::raw_ostream &printBindlessSlotType(llvm::raw_ostream &OS,
                                         uint32_t Code) {
  return printEnum(OS, Code, BindlessSlotTypes);
}
llvm::raw_ostream &printYuvCSCStandard(llvm::raw_ostream &OS, uint32_t Code) {
  return printEnum(OS, Code, YuvCSCStandards);
}
llvm::raw_ostream &printInitialTextureLoadOpcode(llvm::raw_ostream &OS,
                                                 uint32_t Code) {
  return printEnum(OS, Code, InitialTextureLoadOpcodes);
}

uint32_t printMetadataRecord(llvm::raw_ostream &OS, uint32_t Id,
                             const MetadataToolContext *Context,
                             MetadataRecordRef Rec, unsigned Indent) {
  RecordPrinter Printer(OS, Rec.Block);
  Printer.record(Id, Context, Rec.Offset, Indent);
  return Printer.status();
}

#define METADATA_TOOL_PRINTER(Record, Printer)                                \
  uint32_t Printer(llvm::raw_ostream &OS, const MetadataToolContext *Context, \
                   MetadataRecordRef Rec, unsigned Indent) {                  \
    return printMetadataRecord(OS, uint32_t(MetadataRecordId::Record),        \
                               Context, Rec, Indent);                         \
  }
#include "llvm/lib/VCC/MetadataTool/MetadataToolRecords.def"

uint32_t dumpMetadata(llvm::raw_ostream &OS, const MetadataToolContext *Context,
                      const MetadataDescriptor *Layout, MetadataBlockView Block,
                      llvm::StringRef Prefix, unsigned Indent) {
  DumpWalker Walker(OS, Context, Block);
  Walker.list(Layout, 0, Prefix.str(), Indent, 0);
  return Walker.status();
}

uint32_t dumpMetadataBlob(const MetadataToolContext &Context) {
  MetadataToolContextScope Scope(&Context);
  if (!Context.DebugStringCallback)
    return MetadataOk;
  if (!Context.MetadataDescriptorList) {
    Context.DebugStringCallback(Context.CallbackHandle,
                                "No metadata descriptor specified\n");
    return MetadataFailure;
  }
  std::string Text;
  llvm::raw_string_ostream OS(Text);
  uint32_t Status = dumpMetadata(OS, &Context, Context.MetadataDescriptorList,
                                 Context.MetadataBlob);
  OS.flush();
  if (!Text.empty())
    Context.DebugStringCallback(Context.CallbackHandle, Text.c_str());
  return Status;
}

const MetadataDescriptor *findMetadataLayout(llvm::StringRef Name) {
  for (unsigned I = 0; I != numMetadataDescriptorLists(); ++I)
    if (Name == metadataDescriptorLists()[I].Name)
      return metadataDescriptorLists()[I].List;
  return nullptr;
}

} // namespace vcc
