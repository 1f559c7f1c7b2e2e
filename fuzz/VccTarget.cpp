//===- VccTarget.cpp - Fuzz targets: the second entry point ---------------===//
//
// vcc_options: the input is option text, compiled through LoadVCC's table
// as VCCOptionString with no program binary; whatever the text, the compile
// answers a status word and the context stays usable.
// vcc_container: the input is a program-binary container, read into the
// slots (with object and driver-data copies requested) and, when it reads,
// written back; the container written must read back to the same slots.
// The metadata tool's entry (the function table's fourth) then gets
// argument lists chosen by the input's last byte, on the objects the
// container held or, when it did not read, on the input itself as one
// object; whatever they hold, the tool answers a status and delivers only
// terminated texts.
//
//===----------------------------------------------------------------------===//
#include "FuzzTargets.h"

#include "llvm/lib/VCC/Interface/ProgramBinary.h"
#include "llvm/lib/VCC/Interface/VCCContext.h"
#include "llvm/lib/VCC/Metadata/MetadataDescriptor.h"
#include "llvm/lib/VCC/Statistics/StaticOBJStats.h"
#include "llvm/lib/VCC/MetadataTool/MetadataUtility.h"
#include "llvm/lib/VCC/OptionProcessor/OptionTable.h"
#include "vglc/vcc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Memory {
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
};

void dropText(uintptr_t, const char *) {}

void *allocate(uintptr_t Handle, uint32_t Size, uint32_t, uintptr_t, void *) {
  auto *M = reinterpret_cast<Memory *>(Handle);
  M->Blocks.emplace_back(new uint8_t[Size ? Size : 1]);
  return M->Blocks.back().get();
}

[[noreturn]] void finding(const char *Target, const char *What) {
  std::fprintf(stderr, "vglc-fuzz-%s: %s\n", Target, What);
  std::abort();
}

// Counts the texts delivered; reading each to its end checks that it is
// terminated.
void countText(uintptr_t Handle, const char *Text) {
  if (!Text)
    finding("vcc_container", "the metadata tool delivered a null text");
  *reinterpret_cast<size_t *>(Handle) += std::strlen(Text);
}

// The metadata tool on Objects (one or more), with the actions that bits of
// Select switch on: 0 verify, 1 dump, 2 listing, 3 diff against the last
// object, 4 the pipeline, 5 its diff against itself, 6 statistics and code,
// 7 a fill of one layout inside a nested list with an unknown tag.
void runMetadataTool(const std::vector<VCCObjectRecord> &Objects,
                     uint8_t Select, uint8_t Layout) {
  size_t Delivered = 0;
  std::vector<const VCCObjectRecord *> Slots;
  for (const VCCObjectRecord &O : Objects)
    Slots.push_back(&O);
  VCCObjectPipeline Pipeline{Slots.data(), uint32_t(Slots.size())};
  std::unique_ptr<vcc::StaticOBJStats> Stats(new vcc::StaticOBJStats());
  VCCCodeRecord Code{};
  std::vector<uint8_t> Buffer(1 << 16);
  VCCMetadataFillRequest Fill{};
  if (unsigned N = vcc::numMetadataDescriptorLists())
    Fill = {vcc::metadataDescriptorLists()[Layout % N].List, Buffer.data(),
            uint32_t(Buffer.size())};

  std::vector<TagValuePair> Args = {
      {VCC_TOOL_TAG_CALLBACK_HANDLE, reinterpret_cast<uintptr_t>(&Delivered)},
      {VCC_TOOL_TAG_DEBUG_STRING_CALLBACK,
       reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(countText))},
      {VCC_TOOL_TAG_OBJECT, reinterpret_cast<uintptr_t>(&Objects.front())}};
  if (Select & 1)
    Args.push_back({VCC_TOOL_TAG_VERIFY, 1});
  if (Select & 2)
    Args.push_back({VCC_TOOL_TAG_DUMP, 1});
  if (Select & 4)
    Args.push_back({VCC_TOOL_TAG_LISTING, 1});
  if (Select & 8)
    Args.push_back({VCC_TOOL_TAG_DIFF_OBJECT,
                    reinterpret_cast<uintptr_t>(&Objects.back())});
  if (Select & 16)
    Args.push_back({VCC_TOOL_TAG_OBJECT_PIPELINE,
                    reinterpret_cast<uintptr_t>(&Pipeline)});
  if (Select & 32)
    Args.push_back({VCC_TOOL_TAG_DIFF_OBJECT_PIPELINE,
                    reinterpret_cast<uintptr_t>(&Pipeline)});
  if (Select & 64) {
    Args.push_back({VCC_TOOL_TAG_STATISTICS_OUTPUT,
                    reinterpret_cast<uintptr_t>(Stats.get())});
    Args.push_back({VCC_TOOL_TAG_CODE_OUTPUT, reinterpret_cast<uintptr_t>(&Code)});
  }
  TagValuePair Inner[] = {
      {VCC_TOOL_TAG_FILL_REQUEST, reinterpret_cast<uintptr_t>(&Fill)},
      {0x7777, 1}};
  TagValueList InnerList{Inner, 2};
  if (Select & 128)
    Args.push_back({VCC_TOOL_TAG_NESTED_LIST,
                    reinterpret_cast<uintptr_t>(&InnerList)});
  TagValueList List{Args.data(), uint32_t(Args.size())};
  vcc::metadataUtility(&List);
  // The code handed out lies inside the object.
  if (Code.size) {
    const auto *Begin = static_cast<const uint8_t *>(Objects.front().data);
    const auto *C = static_cast<const uint8_t *>(Code.code);
    if (C < Begin || C + Code.size > Begin + Objects.front().size)
      finding("vcc_container", "the code record points outside the object");
  }
}

} // namespace

int vglc_fuzz::runVccOptionText(const uint8_t *Data, size_t Size) {
  VCCFunctionTable Table{};
  Table.size = sizeof(Table);
  Table.interfaceVersion = VCC_INTERFACE_VERSION;
  LoadVCC(&Table);
  Memory M;
  TagValuePair In[] = {
      {VCC_TAG_CALLBACK_HANDLE, reinterpret_cast<uintptr_t>(&M)},
      {VCC_TAG_DEBUG_STRING_CALLBACK,
       reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(dropText))},
      {VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK,
       reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(allocate))}};
  TagValueList InList{In, 3};
  VCCContext *Ctx = nullptr;
  Table.createContext(&InList, &Ctx);
  if (!Ctx)
    finding("vcc_options", "no context");
  // Option text that names files or programs is stored only; the text is
  // taken whole (NUL bytes end it early).
  std::string Text(reinterpret_cast<const char *>(Data), Size);
  TagValuePair Option{vcc::TagVCCOptionString,
                      reinterpret_cast<uintptr_t>(Text.c_str())};
  TagValueList Options{&Option, 1};
  Table.compile(Ctx, &Options);
  if (Ctx->ActiveRequest.load() || vcc::getCurrentContext())
    finding("vcc_options", "the compile left its context entered");
  if (Table.destroyContext(Ctx, nullptr) & 1)
    finding("vcc_options", "the context could not be destroyed");
  return 0;
}

int vglc_fuzz::runVccContainer(const uint8_t *Data, size_t Size) {
  if (Size > 0xFFFFFFFFu)
    return 0;
  Memory M;
  VCCContext Ctx;
  Ctx.CallbackHandle = reinterpret_cast<uintptr_t>(&M);
  Ctx.AllocateShaderMemoryCallback = allocate;
  // A copy that ends exactly at the input, so that a read past it is seen.
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Size ? Size : 1]);
  if (Size)
    std::memcpy(Copy.get(), Data, Size);
  VCCSizedBuffer In{Size ? Copy.get() : nullptr, uint32_t(Size)};
  VCCOutputRecord Outputs[vcc::ObjectSlotCount] = {}, Driver{}, Result{};
  CompileRequest R;
  R.Context = &Ctx;
  R.ProgramBinary = reinterpret_cast<uintptr_t>(&In);
  R.DriverDataResult = reinterpret_cast<uintptr_t>(&Driver);
  for (unsigned I = 0; I < vcc::ObjectSlotCount; ++I)
    R.Slots[I].Output = &Outputs[I];
  uint32_t Status = vcc::loadProgramBinary(&R);
  uint8_t Select = Size ? Data[Size - 1] : 0;
  uint8_t Layout = Size > 1 ? Data[Size - 2] : 0;
  std::vector<VCCObjectRecord> Objects;
  if (!(Status & 1))
    for (unsigned I = 0; I < vcc::ObjectSlotCount; ++I)
      if (R.Slots[I].Size)
        Objects.push_back({R.Slots[I].Object, R.Slots[I].Size});
  if (Objects.empty())
    Objects.push_back({Size ? Copy.get() : nullptr, uint32_t(Size)});
  runMetadataTool(Objects, Select, Layout);
  if (Status & 1)
    return 0;
  for (unsigned I = 0; I < vcc::ObjectSlotCount; ++I)
    if (R.Slots[I].Size &&
        (R.Slots[I].Object < Copy.get() ||
         R.Slots[I].Object + R.Slots[I].Size > Copy.get() + Size))
      finding("vcc_container", "a slot points outside the container");
  R.ProgramBinaryResult = reinterpret_cast<uintptr_t>(&Result);
  if (vcc::writeProgramBinary(&R) != 0)
    finding("vcc_container", "a read container could not be written");
  CompileRequest Back;
  Back.Context = &Ctx;
  VCCSizedBuffer Written{Result.data, Result.size};
  Back.ProgramBinary = reinterpret_cast<uintptr_t>(&Written);
  if (vcc::loadProgramBinary(&Back) != 0)
    finding("vcc_container", "the written container does not read back");
  for (unsigned I = 0; I < vcc::ObjectSlotCount; ++I)
    if (Back.Slots[I].Size != R.Slots[I].Size ||
        (R.Slots[I].Size &&
         std::memcmp(Back.Slots[I].Object, R.Slots[I].Object,
                     R.Slots[I].Size)))
      finding("vcc_container", "the written container holds other objects");
  return 0;
}
