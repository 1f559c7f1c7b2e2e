//===- OptionTable.cpp - The named compile options ------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "OptionTable.h"

#include <algorithm>

namespace vcc {

namespace {
// Holds the option table generated from the .def file, and the lookups by tag and by name that the
// list processor's dump and the text parser use.
const OptionInfo Table[] = {
#define VCC_OPTION(Tag, Name, Kind, Handling, Default, Help)                   \
  {Tag, #Name, OptionKind::Kind, OptionHandling::Handling, Default, Help},
#include "vglc/vcc_options.def"
};
} // namespace

llvm::ArrayRef<OptionInfo> getOptionTable() { return Table; }

// Binary search: the .def entries have to stay in ascending tag order, or existing tags are not
// found.
const OptionInfo *findOption(uint32_t Tag) {
  const OptionInfo *It = std::lower_bound(
      std::begin(Table), std::end(Table), Tag,
      [](const OptionInfo &O, uint32_t T) { return O.Tag < T; });
  return It != std::end(Table) && It->Tag == Tag ? It : nullptr;
}

// The table is not ordered by name, so this goes through it in turn. Names must match exactly,
// including case.
const OptionInfo *findOption(llvm::StringRef Name) {
  for (const OptionInfo &O : Table)
    if (Name == O.Name)
      return &O;
  return nullptr;
}

std::string formatHelpLine(const OptionInfo &O) {
  if (!O.HelpText)
    return "";
  return std::string("\t") + O.Name + " (" + O.HelpDefault + "):\t" +
         O.HelpText + "\n";
}

} // namespace vcc
