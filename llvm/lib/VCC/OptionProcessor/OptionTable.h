//===- OptionTable.h - The named compile options ----------------*- C++ -*-===//
//
// The 176 option tags of a compile request with their value kinds, how the
// list processor handles them and their help lines, from vglc/vcc_options.def.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VCC_OPTIONPROCESSOR_OPTIONTABLE_H
#define VGLC_VCC_OPTIONPROCESSOR_OPTIONTABLE_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>

namespace vcc {

enum class OptionKind {
  None, Bool, U32, Float, Enum, String, SizedBuffer, StageLimits, MaskPair,
  List, StageList, LLVMStrings, Text, TextList, Output, NamedOutput,
  MetadataRequest, MetadataRequests, NamedMetadataRequest,
  NamedMetadataRequests, StatsOutput, NamedStatsOutput, Pointer, DX11Binary
};

enum class OptionHandling { Field, Unrecognized, Special };

enum OptionTag : uint32_t {
#define VCC_OPTION(Value, Name, Kind, Handling, Default, Help) Tag##Name = Value,
#include "vglc/vcc_options.def"
};

struct OptionInfo {
  uint32_t Tag;
  const char *Name;
  OptionKind Kind;
  OptionHandling Handling;
  const char *HelpDefault; // null: no help line
  const char *HelpText;
};

llvm::ArrayRef<OptionInfo> getOptionTable();
const OptionInfo *findOption(uint32_t Tag);
const OptionInfo *findOption(llvm::StringRef Name);
// "\tName (default):\tdescription\n"; "" for an option without help line.
std::string formatHelpLine(const OptionInfo &O);

} // namespace vcc

#endif // VGLC_VCC_OPTIONPROCESSOR_OPTIONTABLE_H
