//===- MetadataTool.h - Metadata dump and compare tool ----------*- C++ -*-===//
//
// Turns metadata blocks into text and compares two blocks of one layout.
//
// A record printer writes one record as a header line and labelled field
// lines; a record comparer writes one line per member in which two records
// differ and returns the difference flag. Both are driven by the member
// table (vglc/vcc_metadata_records.def): the members' order and kinds come from
// there, the few value forms the table does not carry (hexadecimal words,
// enumeration names, raw bytes) from the tool's form table. The print and
// compare dispatchers walk a descriptor list and hand each record they reach
// to its printer or comparer.
//
// Records hold block offsets, not pointers, so every printer and comparer
// takes the block and the record's offset in it, and follows an offset only
// through the checked reads: nothing outside the block is ever read. What
// lies outside is skipped and makes the status 5.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_METADATATOOL_METADATATOOL_H
#define VGLC_VCC_METADATATOOL_METADATATOOL_H

#include "llvm/lib/VCC/Metadata/MetadataBlockReader.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/Twine.h"

#include <cstdint>

namespace llvm {
class raw_ostream;
}

namespace vcc {

// Status bits of the tool: 5 failure (bit 0), the difference flag (bit 28).
constexpr uint32_t MetadataDifference = 0x10000000;

using MetadataToolCallbackHandle = void *;
using MetadataToolDebugStringCallback = void (*)(MetadataToolCallbackHandle,
                                                 const char *Text);

// One request of the tool: who receives its texts, the block it shows and
// what is known of the object the block came from.
struct MetadataToolContext {
  MetadataToolCallbackHandle CallbackHandle = nullptr;
  MetadataToolDebugStringCallback DebugStringCallback = nullptr;
  // The block of a blob dump and the list that lays it out.
  const MetadataDescriptor *MetadataDescriptorList = nullptr;
  MetadataBlockView MetadataBlob;
  // The object shown has application type 6: the constant-buffer slots 14
  // to 16 print with their names.
  bool ApplicationType6 = false;
  // The object shown has application type 4 (nothing reads it yet).
  bool ApplicationType4 = false;
};

// Makes Context the calling thread's current tool context for the scope's
// lifetime, and puts back the one before it.
class MetadataToolContextScope {
public:
  explicit MetadataToolContextScope(const MetadataToolContext *Context);
  ~MetadataToolContextScope();
  MetadataToolContextScope(const MetadataToolContextScope &) = delete;
  MetadataToolContextScope &operator=(const MetadataToolContextScope &) = delete;

private:
  const MetadataToolContext *Previous;
};

// The calling thread's current tool context, or null.
const MetadataToolContext *currentMetadataToolContext();

// Hands Text, unchanged, to the current tool context's callback; drops it
// when the thread has no context or the context no callback.
void logToolMessage(const char *Text);

// Enumeration printers: the code in decimal, then its name where the table
// has one.
llvm::raw_ostream &printInterplMode(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printFragCoordSamplePosition(llvm::raw_ostream &OS,
                                                uint32_t Code);
llvm::raw_ostream &printInputPrimitive(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printOutputPrimitive(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printDomainType(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printOutPrimType(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printOrientationType(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printPartitionType(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printInitialIJCoordinate(llvm::raw_ostream &OS,
                                            uint32_t Code);
llvm::raw_ostream &printConservativeZMode(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printShaderType(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printRenderTargetFormat(llvm::raw_ostream &OS,
                                           uint32_t Code);
llvm::raw_ostream &printBindlessResourceType(llvm::raw_ostream &OS,
                                             uint32_t Code);
llvm::raw_ostream &printBindlessSlotType(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printYuvCSCStandard(llvm::raw_ostream &OS, uint32_t Code);
llvm::raw_ostream &printInitialTextureLoadOpcode(llvm::raw_ostream &OS,
                                                 uint32_t Code);

// A record in a block: the block and the record's byte offset in it.
struct MetadataRecordRef {
  MetadataBlockView Block;
  uint64_t Offset = 0;
};

// Record printers, one per structure id: (stream, print context or null,
// record, indentation) -> 0, or 5 when a part of the record lay outside its
// block (that part is not printed).
#define METADATA_TOOL_PRINTER(Record, Printer)                                \
  uint32_t Printer(llvm::raw_ostream &OS, const MetadataToolContext *Context, \
                   MetadataRecordRef Rec, unsigned Indent);
// Record comparers: (stream, record A, record B, name prefix) -> 0 or the
// difference flag, with 5 added when a part of a record lay outside its
// block (that part is not compared).
#define METADATA_TOOL_COMPARER(Record, Comparer)                              \
  uint32_t Comparer(llvm::raw_ostream &OS, MetadataRecordRef A,               \
                    MetadataRecordRef B, llvm::Twine Prefix);
#include "llvm/lib/VCC/MetadataTool/MetadataToolRecords.def"

// The printer and comparer of a structure id. The comparer of an id the
// compare dispatcher handles itself compares as the dispatcher does; 46
// compares nothing. An id above 95 gives 5.
uint32_t printMetadataRecord(llvm::raw_ostream &OS, uint32_t Id,
                             const MetadataToolContext *Context,
                             MetadataRecordRef Rec, unsigned Indent);
uint32_t compareMetadataRecord(llvm::raw_ostream &OS, uint32_t Id,
                               MetadataRecordRef A, MetadataRecordRef B,
                               const llvm::Twine &Prefix);

// The print dispatcher: prints every record that Layout places in Block
// under its member path. Returns 0, or 5 when anything lay outside the block
// or the layout is malformed (what is left is still printed).
uint32_t dumpMetadata(llvm::raw_ostream &OS, const MetadataToolContext *Context,
                      const MetadataDescriptor *Layout, MetadataBlockView Block,
                      llvm::StringRef Prefix = "", unsigned Indent = 0);

// The compare dispatcher: compares two blocks of one layout record by record.
// Returns 0, the difference flag, and 5 on a malformed layout or when
// anything lay outside a block; messages go to Context's callback.
uint32_t compareMetadata(llvm::raw_ostream &OS,
                         const MetadataToolContext *Context,
                         MetadataBlockView A, MetadataBlockView B,
                         const MetadataDescriptor *Layout,
                         const llvm::Twine &Prefix = "");

// Prints Context's blob by its descriptor list and delivers the text in one
// callback call. Returns 0, or 5 (no descriptor list; a corrupt blob).
uint32_t dumpMetadataBlob(const MetadataToolContext &Context);

// The tool's descriptor lists: the metadata library's, shared.
namespace VCCDumpDescriptors {
#define METADATA_RECORD(Id, Name, Minor, Size, Purpose)                       \
  inline constexpr const MetadataDescriptor *VCC_METADATA_DESCRIPTOR_##Name = \
      ::vcc::VCC_METADATA_DESCRIPTOR_##Name;
#include "vglc/vcc_metadata_records.def"
#define METADATA_LAYOUT(Name)                                                 \
  inline constexpr const MetadataDescriptor *VCC_METADATA_DESCRIPTOR_##Name = \
      ::vcc::VCC_METADATA_DESCRIPTOR_##Name;
#include "llvm/lib/VCC/Metadata/MetadataLayouts.def"
} // namespace VCCDumpDescriptors

// The descriptor list of a name without "VCC_METADATA_DESCRIPTOR_", or null.
const MetadataDescriptor *findMetadataLayout(llvm::StringRef Name);

} // namespace vcc

#endif // VGLC_VCC_METADATATOOL_METADATATOOL_H
