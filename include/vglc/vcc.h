/*===- vcc.h - The second entry point of libvglc ----------------*- C++ -*-===*\
|*                                                                            *|
|* A client hands LoadVCC a function table in its own memory and receives     *|
|* the entries that create, destroy and compile through compiler contexts.    *|
|* Everything a client tells a context travels in lists of (tag, value)       *|
|* pairs. Records are in their documented field order; fields that hold       *|
|* addresses are pointer-sized.                                               *|
|*                                                                            *|
\*===----------------------------------------------------------------------===*/
#ifndef VGLC_VCC_H
#define VGLC_VCC_H

#include <cstddef>
#include <cstdint>

#define VCC_API __attribute__((visibility("default")))

struct VCCContext;

// The interface version this library implements.
constexpr uint32_t VCC_INTERFACE_VERSION = 5;

// Status words combine by OR; bit 0 set means failure.
enum : uint32_t {
  VCC_STATUS_OK = 0,
  VCC_STATUS_IGNORED = 2,
  VCC_STATUS_FAILED = 5,
  VCC_STATUS_NO_MEMORY = 17,
  VCC_STATUS_NO_CONTEXT = 33,
  VCC_STATUS_CONTEXT_BUSY = 37,
  VCC_STATUS_VERSION_MISMATCH = 128,
  VCC_STATUS_TABLE_CLEARED = 129,
  VCC_STATUS_BAD_PROGRAM_BINARY = 4097,
};

struct TagValuePair {
  uint32_t tag;
  uintptr_t value; // a number or an address, by tag
};

struct TagValueList {
  const TagValuePair *pairs;
  uint32_t count;
};

// Context input tags.
enum : uint32_t {
  VCC_TAG_NESTED_LIST = 0x0000,
  VCC_TAG_SKIP_GARBAGE_COLLECT = 0x0001,
  VCC_TAG_SHUTDOWN = 0x0002,
  VCC_TAG_SET_INSTRUMENTATION = 0x0006,
  VCC_TAG_ADD_INSTRUMENTATION = 0x0007,
  VCC_TAG_ENABLE_INSTRUMENTATION = 0x0100,
  VCC_TAG_DEBUG_STRING_CALLBACK = 0x0101,
  VCC_TAG_GET_VERSION_INFO = 0x0200,
  VCC_TAG_CALLBACK_HANDLE = 0x0300,
  VCC_TAG_ALLOCATE_SHADER_MEMORY_CALLBACK = 0x0301,
  VCC_TAG_ALLOCATE_SYSTEM_MEMORY_CALLBACK = 0x0302,
  VCC_TAG_FREE_SYSTEM_MEMORY_CALLBACK = 0x0303,
  VCC_TAG_INSTRUMENTATION_CALLBACK = 0x0304,
  VCC_TAG_FREE_SHADER_MEMORY_CALLBACK = 0x0305,
};

// Output masks of the 32 profiles and the profiles given a non-zero one.
struct InstrumentationSettings {
  uint32_t masks[32];
  uint32_t activeProfiles;
};

// The value of SetInstrumentation and AddInstrumentation.
struct VCCMaskPair {
  uint32_t profileMask;
  uint32_t outputMask;
};

// The value of GetVersionInfo.
struct VCCVersionQuery {
  uint32_t query;
  uint32_t *result;
};

// A buffer the client hands in (ProgramBinary, DriverData).
struct VCCSizedBuffer {
  const void *data;
  uint32_t size;
};

// A buffer the library fills through AllocateShaderMemoryCallback (object
// copies, ProgramBinaryResult, DriverDataResult); the callback receives the
// descriptor area.
struct VCCOutputRecord {
  void *data;
  uint32_t size;
  uint32_t descriptor[8];
};

// A metadata request: the layout to fill and where the address of the filled
// tree goes.
struct VCCMetadataRequest {
  const void *layout;
  void **result;
};

// Option values that are records (the option's value is their address).
//
// A slot names one compiled object of a request: 0 the default shader, 1
// its binning form, then 2 + 2 * S for stage S and 3 + 2 * S for its
// binning form (S: 0 vertex, 1 tessellation control, 2 tessellation
// evaluation, 3 geometry, 4 fragment), 12 slots in all. Past them a named
// object output for slot 12 or above and a named metadata request for slot
// 13 or above are ignored with status 2 ("Unrecognized output name
// ignored"), a named metadata request for slot 12 fails (17), and a named
// statistics output is dropped.
struct VCCMetadataRequests {
  const VCCMetadataRequest *requests;
  uint32_t count;
};
struct VCCNamedMetadataRequest {
  VCCMetadataRequest request;
  uint32_t slot;
};
struct VCCNamedMetadataRequests {
  uint32_t slot;
  const VCCMetadataRequests *list;
};
struct VCCNamedOutput {
  uint32_t slot;
  VCCOutputRecord *record;
};
struct VCCNamedStatsOutput {
  uint32_t slot;
  void *record;
};
// The options of list apply to stage (S above): the unnamed outputs among
// them (OutputObjectFile, OutputInstStats, ...) name the stage's slots.
struct VCCStageOptionList {
  TagValueList list;
  uint32_t stage;
};
// LLVMOptionStrings and VCCOptionStringList.
struct VCCStringList {
  uint32_t count;
  const char *const *strings;
};

// Memory kinds of AllocateShaderMemoryCallback.
enum : uint32_t {
  VCC_MEMORY_OBJECT = 2,
  VCC_MEMORY_PROGRAM_BINARY = 4,
  VCC_MEMORY_DRIVER_DATA = 5,
};

// Every callback receives CallbackHandle first.
using VCCDebugStringCallback = void (*)(uintptr_t handle, const char *text);
using VCCAllocateShaderMemoryCallback = void *(*)(uintptr_t handle,
                                                  uint32_t size, uint32_t kind,
                                                  uintptr_t hint,
                                                  void *descriptor);
using VCCFreeShaderMemoryCallback = void (*)(uintptr_t handle, void *memory);
using VCCAllocateSystemMemoryCallback = void *(*)(uintptr_t handle,
                                                  uint32_t size);
using VCCFreeSystemMemoryCallback = void (*)(uintptr_t handle, void *memory);
using VCCInstrumentationCallback = uint32_t (*)(uintptr_t handle,
                                                uint64_t contextId,
                                                uint32_t recordCode,
                                                uint32_t textFlag,
                                                const void *payload,
                                                uint32_t size);

using VCCCreateContextEntry = uint32_t (*)(const TagValueList *inputs,
                                           VCCContext **result);
using VCCDestroyContextEntry = uint32_t (*)(VCCContext *context,
                                            const TagValueList *inputs);
using VCCCompileEntry = uint32_t (*)(VCCContext *context,
                                     const TagValueList *options);
using VCCMetadataUtilityEntry = uint32_t (*)(const TagValueList *arguments);

// Records of the metadata tool's argument list.
enum : uint32_t {
  VCC_TOOL_TAG_NESTED_LIST = 0x000,
  VCC_TOOL_TAG_DEBUG_STRING_CALLBACK = 0x101,
  VCC_TOOL_TAG_OBJECT = 0x200,
  VCC_TOOL_TAG_METADATA_BLOB = 0x201,
  VCC_TOOL_TAG_METADATA_DESCRIPTOR = 0x202,
  VCC_TOOL_TAG_DIFF_OBJECT = 0x203,
  VCC_TOOL_TAG_OBJECT_PIPELINE = 0x204,
  VCC_TOOL_TAG_DIFF_OBJECT_PIPELINE = 0x205,
  VCC_TOOL_TAG_CALLBACK_HANDLE = 0x300,
  VCC_TOOL_TAG_STATISTICS_OUTPUT = 0x400,
  VCC_TOOL_TAG_CODE_OUTPUT = 0x401,
  VCC_TOOL_TAG_FILL_REQUEST = 0x402,
  VCC_TOOL_TAG_VERIFY = 0x500,
  VCC_TOOL_TAG_DUMP = 0x501,
  VCC_TOOL_TAG_LISTING = 0x600,
};

// A compiled object: its bytes begin with the object header.
struct VCCObjectRecord {
  const void *data;
  uint32_t size;
};

// The objects of a program by pipeline slot; a null slot is empty.
struct VCCObjectPipeline {
  const VCCObjectRecord *const *slots;
  uint32_t count;
};

// A metadata tree and its size in bytes.
struct VCCMetadataBlobRecord {
  const void *tree;
  uint32_t size;
};

// Receives the location and size in bytes of an object's shader code.
struct VCCCodeRecord {
  const void *code;
  uint32_t size;
};

// Metadata filled from the input object into the client's buffer.
struct VCCMetadataFillRequest {
  const void *descriptorList;
  void *buffer;
  uint32_t size;
};

// The function table, in client memory. size is the size the client
// allocated; with clearFlag set LoadVCC zeroes from createContext up to it.
struct VCCFunctionTable {
  uint32_t size;
  uint32_t clearFlag;
  uint32_t interfaceVersion;
  VCCCreateContextEntry createContext;
  VCCDestroyContextEntry destroyContext;
  VCCCompileEntry compile;
  VCCMetadataUtilityEntry metadataUtility;
};

// 0 with the table filled, 128 filled for another interface version, 129
// cleared.
extern "C" VCC_API uint32_t LoadVCC(VCCFunctionTable *table);

#endif // VGLC_VCC_H
