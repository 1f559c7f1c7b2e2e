//===- ObjectCommand.cpp - vglc-meta object: the tool on one object -------===//
//
//   vglc-meta object FILE.o [--diff F2] [--listing]
//
// Hands the object (and the diff object) to the metadata-utility entry of
// LoadVCC's table with the dump flag, and prints every text it delivers.
//
//===----------------------------------------------------------------------===//
#include "ObjectCommand.h"

#include "../ReadWholeFile.h"
#include "ToolText.h"

#include "vglc/vcc.h"

#include <cstdio>

namespace {

constexpr uint64_t MaxObjectSize = 1u << 30;

// Code 2 for a usage error, 1 for an input that cannot be used.
int objectError(const std::string &Message, int Code = 2) {
  std::fprintf(stderr, "vglc-meta: object: %s\n", Message.c_str());
  return Code;
}

// Header word 3, the application type; 0 for bytes too short to hold it.
uint32_t applicationType(const std::string &Bytes) {
  if (Bytes.size() < 16)
    return 0;
  const auto *B = reinterpret_cast<const unsigned char *>(Bytes.data()) + 12;
  return uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 |
         uint32_t(B[3]) << 24;
}

// The objects of a GL link (application type 6) have no metadata dump: the
// metadata tool shows their listing only.
constexpr uint32_t GLProgramObject = 6;

} // namespace

int runObject(const std::vector<std::string> &Args) {
  std::string Input, Diff;
  bool Listing = false, HaveDiff = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string &A = Args[I];
    if (A == "--diff") {
      if (I + 1 == Args.size())
        return objectError("--diff needs a file");
      Diff = Args[++I];
      HaveDiff = true;
    } else if (A == "--listing") {
      Listing = true;
    } else if (!A.empty() && A[0] == '-') {
      return objectError("unknown option '" + A + "'");
    } else if (Input.empty()) {
      Input = A;
    } else {
      return objectError("one object file, and a second after --diff");
    }
  }
  if (Input.empty())
    return objectError("usage: vglc-meta object FILE.o [--diff F2] [--listing]");
  std::string InputBytes, DiffBytes, Error;
  if (!vglc_tools::readWholeFile(Input, InputBytes, Error, MaxObjectSize, "object too large"))
    return objectError(Input + ": " + Error, 1);
  if (HaveDiff &&
      !vglc_tools::readWholeFile(Diff, DiffBytes, Error, MaxObjectSize, "object too large"))
    return objectError(Diff + ": " + Error, 1);

  VCCFunctionTable Table{};
  Table.size = sizeof Table;
  Table.interfaceVersion = VCC_INTERFACE_VERSION;
  if (LoadVCC(&Table) != 0 || !Table.metadataUtility)
    return objectError("the library has no metadata tool", 1);
  VCCObjectRecord In{InputBytes.data(), uint32_t(InputBytes.size())};
  VCCObjectRecord Other{DiffBytes.data(), uint32_t(DiffBytes.size())};
  std::vector<TagValuePair> Pairs = {
      {VCC_TOOL_TAG_DEBUG_STRING_CALLBACK, toolAddress(reinterpret_cast<const void *>(&printToolText))},
      {VCC_TOOL_TAG_OBJECT, toolAddress(&In)},
      {VCC_TOOL_TAG_DUMP, 1},
      {VCC_TOOL_TAG_LISTING, Listing ? 1u : 0u}};
  if (HaveDiff)
    Pairs.push_back({VCC_TOOL_TAG_DIFF_OBJECT, toolAddress(&Other)});
  TagValueList List{Pairs.data(), uint32_t(Pairs.size())};
  uint32_t Status = Table.metadataUtility(&List);
  std::fflush(stdout);
  if ((Status & 1) || (Status & 0x10000000))
    return 1;
  if (applicationType(InputBytes) == GLProgramObject && !HaveDiff && !Listing) {
    // Only the listing can be shown, and it was not asked for.
    std::fprintf(stderr,
                 "vglc-meta: object: %s: an object of the GL link "
                 "(application type 6) has no metadata dump here; --listing "
                 "shows its code, vglcc link --metadata its records\n",
                 Input.c_str());
    return 1;
  }
  return 0;
}
