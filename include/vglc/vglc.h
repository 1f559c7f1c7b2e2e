//===- vglc.h - Driver interface of the vglc shader compiler ----*- C++ -*-===//
//
// The one header a graphics driver includes: the records it exchanges with the
// compiler and the exported VGLC* functions. Records keep the field order of
// the driver ABI; on a 64-bit host every field that holds a pointer is
// pointer-sized, so byte sizes differ from the 32-bit layout (each record says
// its 32-bit size beside it). Metadata records (VCC_METADATA_*) are blocks of
// 32-bit words on every host; their pointer fields hold 32-bit client handles.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_VGLC_H
#define VGLC_VGLC_H

#include <cstdint>

#if defined(VGLC_BUILDING_LIBRARY)
#define VGLC_API __attribute__((visibility("default")))
#else
#define VGLC_API
#endif

// Memory kinds of the blocks handed to the driver.
enum VGLC_MEMORY_KIND : uint32_t {
  VGLC_MEM_RECORD = 0,          // records, strings, info logs
  VGLC_MEM_SHADER_HANDLE_1 = 1, // first named-handles buffer, patched device code
  VGLC_MEM_SHADER_HANDLE_2 = 2,
  VGLC_MEM_SHADER_HANDLE_3 = 3,
  VGLC_MEM_PROGRAM_BINARY = 4,  // program binaries and program metadata
  VGLC_MEM_DRIVER_DATA = 5,     // copy of the driver's binary data in a link result
  VGLC_MEM_SYMBOLS = 6,         // GLSL symbol arrays and their strings
  VGLC_MEM_IR_BINARY = 7,       // IR-shader binaries
};

// Bits of VGLC_METADATA_FREE::flags. VGLC_FREE_ALL also releases the records.
enum : uint32_t {
  VGLC_FREE_HW_HANDLES = 0x01,
  VGLC_FREE_HW_RECORD = 0x02,
  VGLC_FREE_SYMBOL_DATA = 0x04,
  VGLC_FREE_IR_BINARY = 0x08,
  VGLC_FREE_INFO_LOG = 0x10,
  VGLC_FREE_ALL = 0xFFFFFFFFu,
};

// Shader stage codes.
enum : uint32_t {
  VGLC_STAGE_VERTEX = 0,
  VGLC_STAGE_TESS_CONTROL = 1,
  VGLC_STAGE_TESS_EVAL = 2,
  VGLC_STAGE_GEOMETRY = 3,
  VGLC_STAGE_FRAGMENT = 4,
  VGLC_STAGE_COMPUTE = 5,
  VGLC_STAGE_NONE = 6,
};

enum { VGLC_NUM_SYMBOL_KINDS = 19 };

// GPU family value of the client interface and of a disassembly request.
// The compiler knows the codes 0 to 4; its rules compare the code as a
// number (bindless textures need 2 or more, bindless buffers and images 3 or
// more). VGLCCreateContext refuses any other code.
typedef int32_t E_VGLC_ASICFAMILIY;

// A chip identifier (client interface word 2) is G << 24 | G << 16 | M << 8 |
// R: generation G, model letter M (a = 1, b = 2, ...) and revision R (any
// value). The models the compiler knows, by generation:
//   G = 3 (Mk1): a to h           e.g. 0x03030100 mk1a
//   G = 4 (Mk2): a to g           e.g. 0x04040100 mk2a
//   G = 5 (Mk3): a to j, l to o   e.g. 0x05050100 mk3a
//   G = 6 (Mk4): a to p           e.g. 0x06060B01 mk4k revision 1
//   G = 7 (Mk5): a and b          e.g. 0x07070200 mk5b
// VGLCCreateContext refuses any other identifier (0 included).

//===----------------------------------------------------------------------===//
// Client interface
//===----------------------------------------------------------------------===//

struct VGLC_QUERY_RECORD {
  uint32_t type;     // 1 boolean, 2 one integer, 3 three integers
  uint32_t value[3]; // filled by the query callback
};

// Ids of the client queries made when a context is created, in the order
// they are made (limits, then settings): each limit query has record type 2
// (one integer) or 3 (three integers), each setting query type 1 (a boolean:
// whether the front end may expose the extension). Queries 263 and 377 are
// made again before every compile and link.
enum VGLC_QUERY_ID : uint32_t {
  VGLC_QUERY_MAX_VERTEX_ATTRIBS = 256,
  VGLC_QUERY_MAX_VERTEX_UNIFORM_VECTORS = 257,
  VGLC_QUERY_MAX_VARYING_VECTORS = 258,
  VGLC_QUERY_MAX_VERTEX_TEXTURE_IMAGE_UNITS = 259,
  VGLC_QUERY_MAX_COMBINED_TEXTURE_IMAGE_UNITS = 260,
  VGLC_QUERY_MAX_FRAGMENT_TEXTURE_IMAGE_UNITS = 261,
  VGLC_QUERY_MAX_FRAGMENT_UNIFORM_VECTORS = 262,
  VGLC_QUERY_MAX_DRAW_BUFFERS = 263,
  VGLC_QUERY_MAX_DUAL_SOURCE_DRAW_BUFFERS_EXT = 377,
  VGLC_QUERY_MAX_UNIFORM_BUFFERS = 264,
  VGLC_QUERY_MAX_ATOMIC_COUNTER_BUFFERS = 265,
  VGLC_QUERY_MAX_BUFFER_BLOCKS = 272,
  VGLC_QUERY_MAX_INPUT_BLOCKS = 273,
  VGLC_QUERY_MAX_OUTPUT_BLOCKS = 274,
  VGLC_QUERY_MAX_VERTEX_OUTPUT_VECTORS = 275,
  VGLC_QUERY_MAX_FRAGMENT_INPUT_VECTORS = 276,
  VGLC_QUERY_MIN_PROGRAM_TEXEL_OFFSET = 277,
  VGLC_QUERY_MAX_PROGRAM_TEXEL_OFFSET = 278,
  VGLC_QUERY_MAX_IMAGE_UNITS = 279,
  VGLC_QUERY_LIMIT_WORD_19 = 280, // limit word 19 (no limit name)
  VGLC_QUERY_MAX_TESS_CONTROL_TEXTURE_IMAGE_UNITS = 281,
  VGLC_QUERY_MAX_TESS_EVALUATION_TEXTURE_IMAGE_UNITS = 288,
  VGLC_QUERY_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS = 289,
  VGLC_QUERY_MAX_COMPUTE_TEXTURE_IMAGE_UNITS = 290,
  VGLC_QUERY_MAX_VERTEX_IMAGE_UNIFORMS = 291,
  VGLC_QUERY_MAX_TESS_CONTROL_IMAGE_UNIFORMS = 292,
  VGLC_QUERY_MAX_TESS_EVALUATION_IMAGE_UNIFORMS = 293,
  VGLC_QUERY_MAX_GEOMETRY_IMAGE_UNIFORMS = 294,
  VGLC_QUERY_MAX_FRAGMENT_IMAGE_UNIFORMS = 295,
  VGLC_QUERY_MAX_COMPUTE_IMAGE_UNIFORMS = 296,
  VGLC_QUERY_MAX_COMBINED_IMAGE_UNIFORMS = 297,
  VGLC_QUERY_MAX_GEOMETRY_INPUT_COMPONENTS = 304,
  VGLC_QUERY_MAX_GEOMETRY_OUTPUT_COMPONENTS = 305,
  VGLC_QUERY_MAX_GEOMETRY_UNIFORM_COMPONENTS = 306,
  VGLC_QUERY_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS = 307,
  VGLC_QUERY_MAX_GEOMETRY_OUTPUT_VERTICES = 308,
  VGLC_QUERY_MAX_TESS_CONTROL_INPUT_COMPONENTS = 309,
  VGLC_QUERY_MAX_TESS_CONTROL_OUTPUT_COMPONENTS = 310,
  VGLC_QUERY_MAX_TESS_CONTROL_UNIFORM_COMPONENTS = 311,
  VGLC_QUERY_MAX_TESS_CONTROL_TOTAL_OUTPUT_COMPONENTS = 312,
  VGLC_QUERY_MAX_TESS_EVALUATION_INPUT_COMPONENTS = 313,
  VGLC_QUERY_MAX_TESS_EVALUATION_OUTPUT_COMPONENTS = 320,
  VGLC_QUERY_MAX_TESS_EVALUATION_UNIFORM_COMPONENTS = 321,
  VGLC_QUERY_MAX_TESS_PATCH_COMPONENTS = 322,
  VGLC_QUERY_MAX_PATCH_VERTICES = 323,
  VGLC_QUERY_MAX_TESS_GEN_LEVEL = 324,
  VGLC_QUERY_MAX_COMBINED_SHADER_OUTPUT_RESOURCES = 325,
  VGLC_QUERY_MAX_VIEWPORTS = 326,
  VGLC_QUERY_MAX_CLIP_DISTANCES = 327,
  VGLC_QUERY_MAX_CULL_DISTANCES = 519,
  VGLC_QUERY_MAX_COMBINED_CLIP_AND_CULL_DISTANCES = 520,
  VGLC_QUERY_MAX_COMPUTE_UNIFORM_COMPONENTS = 328,
  VGLC_QUERY_MAX_VERTEX_ATOMIC_COUNTERS = 329,
  VGLC_QUERY_MAX_TESS_CONTROL_ATOMIC_COUNTERS = 336,
  VGLC_QUERY_MAX_TESS_EVALUATION_ATOMIC_COUNTERS = 337,
  VGLC_QUERY_MAX_GEOMETRY_ATOMIC_COUNTERS = 338,
  VGLC_QUERY_MAX_FRAGMENT_ATOMIC_COUNTERS = 339,
  VGLC_QUERY_MAX_COMPUTE_ATOMIC_COUNTERS = 340,
  VGLC_QUERY_MAX_COMBINED_ATOMIC_COUNTERS = 341,
  VGLC_QUERY_MAX_VERTEX_ATOMIC_COUNTER_BUFFERS = 342,
  VGLC_QUERY_MAX_TESS_CONTROL_ATOMIC_COUNTER_BUFFERS = 343,
  VGLC_QUERY_MAX_TESS_EVALUATION_ATOMIC_COUNTER_BUFFERS = 344,
  VGLC_QUERY_MAX_GEOMETRY_ATOMIC_COUNTER_BUFFERS = 345,
  VGLC_QUERY_MAX_FRAGMENT_ATOMIC_COUNTER_BUFFERS = 352,
  VGLC_QUERY_MAX_COMPUTE_ATOMIC_COUNTER_BUFFERS = 353,
  VGLC_QUERY_MAX_COMBINED_ATOMIC_COUNTER_BUFFERS = 354,
  VGLC_QUERY_MAX_ATOMIC_COUNTER_BINDINGS = 355,
  VGLC_QUERY_MAX_ATOMIC_COUNTER_BUFFER_SIZE = 356,
  VGLC_QUERY_MAX_TRANSFORM_FEEDBACK_BUFFERS = 357,
  VGLC_QUERY_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS = 359,
  VGLC_QUERY_MAX_UNIFORM_LOCATIONS = 360,
  VGLC_QUERY_MAX_COMPUTE_BUFFER_BLOCKS = 361,
  VGLC_QUERY_MAX_UNIFORM_BLOCK_SIZE = 368,
  VGLC_QUERY_MAX_BUFFER_BLOCK_SIZE = 369,
  VGLC_QUERY_MAX_SAMPLES = 370,
  VGLC_QUERY_LIMIT_WORD_75 = 373, // limit word 75 (no limit name)
  VGLC_QUERY_MAX_COMPUTE_SHARED_MEMORY_SIZE = 371,
  VGLC_QUERY_MAX_COMPUTE_WORK_GROUP_INVOCATIONS = 372,
  VGLC_QUERY_LIMIT_WORD_84 = 374, // limit word 84 (no limit name)
  VGLC_QUERY_MAX_COMPUTE_WORK_GROUP_COUNT = 400, // three integers
  VGLC_QUERY_MAX_COMPUTE_WORK_GROUP_SIZE = 401,  // three integers
  VGLC_QUERY_GL_OES_STANDARD_DERIVATIVES = 512,
  VGLC_QUERY_GL_OES_TEXTURE_3D = 513,
  VGLC_QUERY_GL_EXT_FRAG_DEPTH = 516,
  VGLC_QUERY_GL_OES_EGL_IMAGE_EXTERNAL = 517,
  VGLC_QUERY_GL_EXT_YUV_TARGET = 521,
  // GL_ARB_geometry_shader4 and GL_EXT_geometry_shader
  VGLC_QUERY_GL_EXT_GEOMETRY_SHADER = 522,
  // GL_ARB_tessellation_shader and GL_EXT_tessellation_shader
  VGLC_QUERY_GL_EXT_TESSELLATION_SHADER = 523,
  VGLC_QUERY_GL_OES_SAMPLE_VARIABLES = 524,
  VGLC_QUERY_GL_EXT_SHADER_IO_BLOCKS = 525,
  VGLC_QUERY_GL_OES_SHADER_MULTISAMPLE_INTERPOLATION = 526,
  VGLC_QUERY_GL_EXT_GEOMETRY_POINT_SIZE = 527,
  VGLC_QUERY_GL_EXT_TESSELLATION_POINT_SIZE = 528,
  VGLC_QUERY_GL_OES_SHADER_IMAGE_ATOMIC = 529,
  VGLC_QUERY_GL_EXT_TEXTURE_BUFFER = 530,
  VGLC_QUERY_GL_EXT_GPU_SHADER5 = 531,
  VGLC_QUERY_GL_OES_TEXTURE_STORAGE_MULTISAMPLE_2D_ARRAY = 532,
  VGLC_QUERY_GL_KHR_BLEND_EQUATION_ADVANCED = 533,
  VGLC_QUERY_GL_EXT_PRIMITIVE_BOUNDING_BOX = 534,
  VGLC_QUERY_GL_EXT_SHADER_FRAMEBUFFER_FETCH = 535,
  VGLC_QUERY_GL_ARM_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL = 536,
  VGLC_QUERY_GL_EXT_TEXTURE_CUBE_MAP_ARRAY = 537,
  VGLC_QUERY_GL_ANDROID_EXTENSION_PACK_ES31A = 538,
  VGLC_QUERY_GL_OES_EGL_IMAGE_EXTERNAL_ESSL3 = 539,
  VGLC_QUERY_GL_OVR_MULTIVIEW = 540,
  VGLC_QUERY_GL_OVR_MULTIVIEW2 = 541,
  VGLC_QUERY_GL_EXT_CLIP_CULL_DISTANCE = 542,
  VGLC_QUERY_GL_EXT_SHADER_IMPLICIT_CONVERSIONS = 543,
  VGLC_QUERY_GL_EXT_POST_DEPTH_COVERAGE = 544,
  VGLC_QUERY_GL_EXT_SHADER_NON_CONSTANT_GLOBAL_INITIALIZERS = 545,
  VGLC_QUERY_GL_EXT_BLEND_FUNC_EXTENDED = 548,
  VGLC_QUERY_GL_KHR_SHADER_DRAW_PARAMETERS = 546,
  VGLC_QUERY_GL_EXT_FRAMEBUFFER_FOVEATED = 547,
  VGLC_QUERY_GL_VORX_SHADER_FRAMEBUFFER_FETCH_RATE = 552,
  VGLC_QUERY_GL_EXT_FRAGMENT_INVOCATION_DENSITY = 553,
  VGLC_QUERY_GL_VORX_BLOCK_MATCH = 554,
  VGLC_QUERY_GL_VORX_YUV_TEXTURE_GATHER = 555,
};

typedef void *(*VGLC_ALLOC_KIND_FN)(void *handle, uint32_t kind, uint32_t size,
                                    uint32_t *scratch);
typedef void *(*VGLC_ALLOC_FN)(void *handle, uint32_t size);
typedef void (*VGLC_FREE_FN)(void *handle, void *block);
typedef void (*VGLC_PRINT_FN)(void *handle, const char *text);
// The query callback fills record->value for queryId (record->type says how
// many words). Its return value is not read. One record serves the creation
// queries in turn: a word the callback leaves unset keeps the previous
// query's value.
typedef int (*VGLC_QUERY_FN)(void *handle, uint32_t queryId,
                             VGLC_QUERY_RECORD *record);
typedef void (*VGLC_CALLBACK_FN)(void);

// Words 0-15 of the client interface (32-bit layout: 64 bytes). All ten
// callbacks (words 5-14) are required, the five the compiler never calls
// included: VGLCCreateContext refuses an interface with any of them null,
// naming the first one missing through the print callback when that one is
// set.
struct VGLC_CLIENT_INTERFACE {
  E_VGLC_ASICFAMILIY family;     // word 0
  uint32_t reserved;             // word 1, not read
  uint32_t chipId;               // word 2
  uint32_t chipRevision;         // word 3
  void *clientHandle;            // word 4
  VGLC_ALLOC_KIND_FN allocKind;  // word 5
  VGLC_ALLOC_FN alloc;           // word 6
  VGLC_CALLBACK_FN callback7;    // word 7, required; stored only
  VGLC_CALLBACK_FN callback8;    // word 8, required; stored only
  VGLC_CALLBACK_FN callback9;    // word 9, required; stored only
  VGLC_FREE_FN free;             // word 10
  VGLC_CALLBACK_FN callback11;   // word 11, required; stored only
  VGLC_CALLBACK_FN callback12;   // word 12, required; stored only
  VGLC_PRINT_FN print;           // word 13
  VGLC_QUERY_FN query;           // word 14
  uint32_t flags;                // word 15, bit 0 kept by the context
};

//===----------------------------------------------------------------------===//
// Release record
//===----------------------------------------------------------------------===//

typedef void (*VGLC_RELEASE_FN)(void *handle, uint32_t kind, void *pointer);

struct VGLC_METADATA_FREE {
  uint32_t flags;       // VGLC_FREE_* bits, or VGLC_FREE_ALL
  VGLC_RELEASE_FN free; // must accept a null pointer
  void *handle;         // first argument of every call of free
};

//===----------------------------------------------------------------------===//
// GLSL symbol data
//===----------------------------------------------------------------------===//

// One symbol (32-bit layout: 100 bytes, 25 words; 124 bytes on a 64-bit host).
// Strings and lists are kind 6 blocks owned by the record. Words the compile
// leaves unwritten are 0; the link fills or changes some of them (the
// descriptor offsets, the packed slots of inputs and outputs).
struct VGLC_GLSL_SYMBOL {
  char *name;                // word 0
  char *ioBlockName;         // word 1: block.member for a block member
                             //   (flags bit 22), else null
  char *structName;          // word 2: null when the symbol has no struct
  void *blockMember;         // word 3: VGLC_GLSL_BLOCK_MEMBER* or null
  void *description;         // word 4: VGLC_GLSL_SYMBOL_DESCRIPTION* or null
  uint32_t *arraySizes;      // word 5: one entry per array dimension (count
                             //   in byte 0 of typeWord), or null
  uint32_t flags;            // word 6: qualifier bits: 0 flat, 1 smooth, 2
                             //   noperspective, 3 centroid, 5 patch, 6
                             //   invariant, 7 precise, 8 readonly, 9
                             //   writeonly, 10 coherent, 11 volatile, 12
                             //   restrict, 13 array, 14 active, 15 captured
                             //   by transform feedback, 18 explicit
                             //   location, 21 unsized, 22 block member, 25
                             //   array of blocks, 26 struct member, 27
                             //   framebuffer fetch
  uint32_t linkWord;         // word 7: link bookkeeping; bit 6: the array
                             //   length is taken from the used elements
  uint32_t word8;            // word 8: not written
  uint32_t arraySize;        // word 9: 0 for a non-array; else the length
                             //   (the used length with linkWord bit 6)
  uint32_t declaredLength;   // word 10: 0 for a non-array; else the
                             //   declared length
  uint32_t descriptorOffset[2]; // words 11, 12: descriptor offsets of a
                                //   bindless resource (texture, sampler),
                                //   filled by the link
  uint32_t auxiliary;        // word 13: 0xFFFFFFFF when unset
  int32_t binding;           // word 14: -1 for none
  uint32_t location;         // word 15: location << 16 (0xFFFF none) |
                             //   symbol id (built-in id for built-ins)
  uint32_t elementCount;     // word 16: low half the number of elements (1
                             //   for a non-array)
  uint32_t bindingStride;    // word 17: low half 1 for an array with a
                             //   binding; high half (signed) the
                             //   interface-block index of a block member
  uint32_t structIndex;      // word 18: low half (signed) struct index of
                             //   a struct member; high half blending mask
  uint32_t slots;            // word 19: bytes 0-3 sampler, texture,
                             //   integer-gather texture and UAV slot
  uint32_t typeWord;         // word 20: byte 0 array dimensions, byte 1
                             //   GL data type, byte 2 layout code, byte 3
                             //   unsized-array index (buffer blocks)
  uint32_t layoutWord;       // word 21: bits 0-3 first component (0xF
                             //   none), 4-7 matrix layout (1 column-major,
                             //   2 row-major), 8-11 precision, 12-15
                             //   default precision (each 0 low, 1 medium,
                             //   2 high, 3 unknown), 16-19 descriptor set,
                             //   20-23 dual-source index
  uint32_t kindWord;         // word 22, by symbol kind: inputs and outputs
                             //   the mask of packed slots (bit s for slot
                             //   s); UniformBlock the constant-buffer slot;
                             //   Sampler the YUV matrix index;
                             //   NamedConstant its named-constant word;
                             //   Image the image format; AtomicCounter the
                             //   offset;
                             //   buffer blocks the unsized-array offset
  uint32_t kindWord2;        // word 23: inputs and outputs 0xFFFF in the
                             //   low half; framebuffer fetch the fetch
                             //   mask; buffer blocks the unsized-array
                             //   stride
  uint32_t textureFormat;    // word 24: texture type of a buffer block
                             //   read as a texture (10 RGBA32, else R32)
};

// Block-member record (32-bit layout: 32 bytes).
struct VGLC_GLSL_BLOCK_MEMBER {
  VGLC_GLSL_SYMBOL *parent;  // word 0: the block's record (UniformBlock or
                             //   BufferBlock array)
  VGLC_GLSL_SYMBOL *second;  // word 1: a record of the Uniform array, or null
  int32_t secondValue;       // word 2: goes with word 1 (-1 when it is null)
  uint32_t offset;           // word 3: bytes from the start of the block
  uint32_t size;             // word 4: bytes (0 for samplers and textures)
  uint32_t stride[2];        // words 5, 6: the member's stride in bytes
                             //   (word 5 read for an array member)
  uint32_t layoutKind;       // word 7: the member type's layout kind (0-5)
};

// Description record (16 bytes) of a named constant.
struct VGLC_GLSL_SYMBOL_DESCRIPTION {
  uint32_t code;            // the named-constant description code
  uint32_t flags;           // 0 as compiled
  uint32_t fixedRegister;   // fixed target register, 0 as compiled
  uint32_t scalarRegisters; // number of scalar registers, 0 as compiled
};

// Symbol data of one shader (32-bit layout: 57 words, 228 bytes). Each array
// is indexed by symbol kind, in the order of symbolTypeStr (0 Input,
// 1 Output, 2 UniformBlock, 3 Uniform, 4 Sampler, ... 18 SubElementOutput);
// symbols[K] holds allocated[K] records, of which the first active[K] take
// part in linking.
struct VGLC_GLSL_SYMBOLDATA {
  uint32_t allocated[VGLC_NUM_SYMBOL_KINDS];      // words 0-18
  uint32_t active[VGLC_NUM_SYMBOL_KINDS];         // words 19-37
  VGLC_GLSL_SYMBOL *symbols[VGLC_NUM_SYMBOL_KINDS]; // words 38-56
};

//===----------------------------------------------------------------------===//
// Metadata records shared with the release functions (32-bit words)
//===----------------------------------------------------------------------===//

struct VCC_METADATA_ORVANE_DEVICE_ALLOCATION {
  uint32_t allocationSize;
  uint32_t allocationHandle; // client handle of the block (0 = none)
};

// Three device allocations: the shader code (kind 1), icb (kind 2), dcb (kind 3).
struct VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES {
  VCC_METADATA_ORVANE_DEVICE_ALLOCATION hwShader;
  VCC_METADATA_ORVANE_DEVICE_ALLOCATION icb;
  VCC_METADATA_ORVANE_DEVICE_ALLOCATION dcb;
};
static_assert(sizeof(VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES) == 24,
              "named shader handles are six words");

// Patched hardware shader: word 7 the size of the patched device code, word 8
// its client handle (kind 1). The other words belong to the metadata builder.
struct VCC_METADATA_PATCHEDHWSHADER {
  uint32_t words[7];
  uint32_t patchedCodeSize;   // word 7
  uint32_t patchedCodeHandle; // word 8
};

// The info log: one block of kind 0 that holds its text. Word 0 is the text
// length without the NUL; word 1 is the byte offset of the NUL-terminated text
// from the start of the record (metadata words are 32-bit, so the text is
// found by offset rather than by pointer).
struct VCC_METADATA_ORVANE_INFO_LOG {
  uint32_t length;     // word 0
  uint32_t textOffset; // word 1
};

inline const char *
VGLCInfoLogText(const VCC_METADATA_ORVANE_INFO_LOG *log) {
  return log ? reinterpret_cast<const char *>(log) + log->textOffset : nullptr;
}

//===----------------------------------------------------------------------===//
// Shader records
//===----------------------------------------------------------------------===//

// IR shader (32-bit layout: 248 bytes).
struct VGLC_METADATA_IRSHADER {
  uint32_t stage;                 // word 0
  VGLC_GLSL_SYMBOLDATA symbols;   // words 1-57
  void *binary;                   // word 58: IR-shader binary (kind 7)
  uint32_t binarySize;            // word 59
  uint32_t shaderVersion;         // word 60: 0 GLES2.0, 1 GLES3.0, 2 GLES3.1,
                                  //   3 GLES3.2, 4 GLES4.0
  char *entryPoint;               // word 61: source form only (kind 0)
};

// Hardware shader (32-bit layout: 244 bytes).
struct VGLC_METADATA_HWSHADER {
  VGLC_GLSL_SYMBOLDATA symbols;   // words 0-56
  uint32_t shaderVersion;         // word 57: as VGLC_METADATA_IRSHADER's
  uint32_t numViews;              // word 58: views of a multiview shader
  uint32_t shaderFlags;           // word 59: bit 0 castUniformsToFloat,
                                  //   bit 1 isAdvancedBlendEnabled
  uint32_t *metadata;             // word 60: root record of the metadata tree
};

// Byte offsets inside the root record of a hardware shader's metadata tree
// (32-bit little-endian words). At VGLC_HWROOT_SHADER_HANDLES lie the
// stage's VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES: hwShader is the size and
// client handle of the stage's device code (VGLCResolveClientHandle gives its
// address), icb and dcb the same of its constant buffers. The word at
// VGLC_HWROOT_LAYOUT_SELECTOR says which layout the rest of the tree has.
enum : uint32_t {
  VGLC_HWROOT_LAYOUT_SELECTOR = 28,
  VGLC_HWROOT_SHADER_HANDLES = 36,
};

// The program binary (programBinary below, the input of
// VGLCLoadProgramBinary), little-endian and unaligned. An 80-byte header:
// byte 0 magic 0xB10BCACE, 4 version (11), 8 section count, 12 offset of the
// section table, 16 format word, 20 kind word, 24 total size, 28 checked
// size, 36 checksum (of every byte, this word read as 0), 44 version hash.
// The section table holds 32 bytes per section: byte 0 type, 4 offset, 8
// size, 12 count, 16 related section. Section types: 2 the GPU object of a
// hardware shader (in the order of hwShaders), 3 driver data, 4 symbol
// data, 5 strings, 6 stage information, 10 info-log reference, 11 program
// object. A GPU object begins with a 48-byte header whose word 2 is its
// shader type (0 VS, 1 PS, 2 CS, 3 GS, 4 HS, 5 DS).

// Link result (32-bit layout: 16 words, 64 bytes).
struct VGLC_LINKPROGRAM_RESULT {
  uint32_t word0;                          // word 0: the number of hardware
                                           //   shaders in hwShaders
  VGLC_METADATA_HWSHADER *hwShaders[9];    // words 1-9
  VCC_METADATA_ORVANE_INFO_LOG *infoLog;   // word 10
  void *programBinary;                     // word 11 (kind 4)
  uint32_t programBinarySize;              // word 12
  void *driverData;                        // word 13
  uint32_t driverDataSize;                 // word 14
  void *programMetadata;                   // word 15 (kind 4)
};

// Compile result (two words), cleared when the compiler is created.
struct VGLC_COMPILETOIR_RESULT {
  VGLC_METADATA_IRSHADER *irShader;
  VCC_METADATA_ORVANE_INFO_LOG *infoLog;
};

//===----------------------------------------------------------------------===//
// Compile request
//===----------------------------------------------------------------------===//

// Bits of VGLC_COMPILE_CONTROL::debugControl.
enum : uint32_t {
  VGLC_DEBUG_SKIP_CODEGEN = 0x04,  // skip code generation unless validating
  VGLC_DEBUG_VALIDATE = 0x08,      // validate the object
  VGLC_DEBUG_STOP_BEFORE_PARSE = 0x10,
  VGLC_DEBUG_STOP_AFTER_PARSE = 0x20,
};

// Bits of VGLC_SHADER_OPTIONS::dumpShaderOptions. Dumps are printed through
// the print callback; a request named by its control record also writes its
// dump files (NAME.glsl of the source, NAME.ast of the tree dump, bit 0x02,
// NAME.bc, NAME-setup.bc, NAME.o, ...) into the current directory. A request
// without a name, or whose name leaves no base name ("", ".spv"), writes no
// file.
enum : uint32_t {
  VGLC_DUMP_SOURCE = 0x01,
  VGLC_DUMP_IR = 0x04,           // the modules of each step
  VGLC_DUMP_HW_SHADERS = 0x08,   // each hardware shader's dump
  VGLC_DUMP_OBJECT_FILES = 0x10, // NAME.o of each compiled object
  VGLC_DUMP_FULL_BUFFERS = 0x20,
};

// Optional control record of a compile (32-bit layout: 6 words, 24 bytes).
struct VGLC_COMPILE_CONTROL {
  const char *name;            // word 0: request name (module and dump names)
  void *compileStats;          // word 1: u32 binning count at byte 32, u64
                               //         microseconds at byte 40
  void *shaderStats;           // word 2: statistics of the normal compile
  void *binningShaderStats;    // word 3: statistics of the binning variant
  char **timingReport;         // word 4: non-null switches pass timing on
  uint32_t debugControl;       // word 5 (byte 20): VGLC_DEBUG_* bits
};

// Shader options of a compile or link (32-bit layout: 112 bytes). The option
// bits of allVGLCOptions are named by the compiler's ShaderOptions view.
struct VGLC_SHADER_OPTIONS {
  VGLC_COMPILE_CONTROL *control;        // 0
  uint32_t allVGLCOptions[3];           // 4, 8, 12
  uint32_t reserved16;                  // 16, not interpreted
  uint32_t forceHighPrecision[6];       // 20-40: trig, exp, common,
                                        //   geometric, matrix, common2
  uint32_t forceFlags;                  // 44
  uint32_t llvmOptLevel;                // 48
  uint32_t apiType;                     // 52: 1 for SPIR-V
  int32_t availableConstLimits;         // 56
  int32_t availableConstLimitsBinning;  // 60
  uint32_t availableGprLimits;          // 64
  uint32_t dumpShaderOptions;           // 68: VGLC_DUMP_* bits
  uint32_t numViews;                    // 72
  uint32_t viewMask;                    // 76
  uint32_t initialTextureThreshold;     // 80
  uint32_t sizeOfFoveatedBinData;       // 84: 0 means 384
  uint32_t shaderCRC;                   // 88
  uint32_t perfWord;                    // 92: unroll factor, threshold,
                                        //   sample group size
  uint32_t reserved96;                  // 96, not interpreted
  uint32_t perfFlags;                   // 100
  const char *freeText;                 // 104: printed by the options dump
  const char *entryPoint;               // 108: SPIR-V entry point or null
};

// One shader to compile (32-bit layout: 124 bytes).
struct VGLC_SRCSHADER {
  uint32_t stage;              // 0: VGLC_STAGE_*
  const void *source;          // 4: GLSL text (NUL-terminated) or SPIR-V
  uint32_t sourceSize;         // 8: bytes
  VGLC_SHADER_OPTIONS options; // 12
};

//===----------------------------------------------------------------------===//
// Link request
//===----------------------------------------------------------------------===//

// One IR shader of a program. The 32-bit layout keeps the IR shader where a
// compile's options keep the entry point (byte 108); here the whole options
// block comes first. A link never reads options.entryPoint.
struct VGLC_SRCSHADER_IRSHADER {
  VGLC_SHADER_OPTIONS options;      // 0
  VGLC_METADATA_IRSHADER *irShader; // stage, symbol data, stored module
};

// A reserved location of an interface variable (12 bytes).
struct VGLC_LINK_RESERVED_LOCATION {
  const char *name;
  uint32_t location;
  uint32_t component;
};

// One list of reserved locations (12 bytes).
struct VGLC_LINK_RESERVED_LOCATION_LIST {
  uint32_t word; // stage of the list
  uint32_t count;
  VGLC_LINK_RESERVED_LOCATION *entries;
};

// A fragment-output binding (12 bytes): index -1 for none.
struct VGLC_FRAGDATA_BINDING {
  const char *name;
  uint32_t location;
  int32_t index;
};

// One bind group (48 bytes in the 32-bit layout; word 11 is a pointer).
struct VGLC_BIND_GROUP {
  uint32_t shaderStageMask;   // word 0: bit s for stage code s
  uint32_t bindlessIndex;     // word 1: descriptor set
  uint32_t elementType;       // word 2
  uint32_t elementCount;      // word 3
  uint32_t elementOffset;     // word 4: binding
  uint32_t slotType;          // word 5: 0 texture, 1 sampler, 2 constant
                              //   buffer, 3 read-write resource
  uint32_t hwSlot;            // word 6: or descriptorSetOffset when bindless
  uint32_t unsizedArrayIndex; // word 7
  uint32_t reserved[3];       // words 8-10
  // word 11: a sampler's Y'CbCr conversion entries, elementCount triples of
  // {model, range class, depth class}, or null
  const uint32_t *samplerTriples;
};

// A bindless range (20 bytes).
struct VGLC_BINDLESS_RANGE {
  uint32_t word0;
  uint32_t descriptorSet; // word 1
  uint32_t binding;       // word 2
  uint32_t values[2];     // words 3, 4
};

// Bits of VGLC_BIND_GROUP_INFO::flags.
enum : uint32_t {
  VGLC_BINDLESS_TEXTURE = 0x01,
  VGLC_BINDLESS_SAMPLER = 0x02,
  VGLC_BINDLESS_CBUFFER = 0x04,
  VGLC_BINDLESS_VERTEX = 0x08,
  VGLC_BINDLESS_RWBUFFER = 0x10,
  VGLC_BINDLESS_IMAGE = 0x20,
  VGLC_EMULATED_RO_IMAGE = 0x40,
  VGLC_SINGLE_BINDLESS_BASE = 0x80,
};

// The bind-group record of a link request (32-bit layout: 20 bytes).
struct VGLC_BIND_GROUP_INFO {
  uint32_t flags;                      // word 0
  uint32_t bindGroupCount;             // word 1
  VGLC_BIND_GROUP *bindGroups;         // word 2
  uint32_t bindlessRangeCount;         // word 3
  VGLC_BINDLESS_RANGE *bindlessRanges; // word 4
};

// One specialization constant (32-bit layout: 24 bytes).
struct VGLC_SPECIALIZATION_ENTRY {
  uint32_t shaderStageMask; // word 0
  uint32_t kind;            // word 1: 0 specialization constant
  uint32_t isIdentifier;    // word 2: 1 when given by identifier
  union {
    uint32_t id;
    const char *name;
  };                        // word 3
  const void *value;        // word 4
  uint32_t valueSize;       // word 5: ResourceValueSize
};

struct VGLC_SPECIALIZATION_INFO {
  uint32_t specializationCount;
  VGLC_SPECIALIZATION_ENTRY *entries;
};

// Input-attachment options: 0 CompilerChoice, 1 DriverForcedSP,
// 2 DriverForcedTP.
struct VGLC_INPUT_ATTACHMENT_ELEMENT {
  uint32_t option;
  uint32_t index;
};

struct VGLC_INPUT_ATTACHMENT_INFO {
  uint32_t numAttachmentElements;
  VGLC_INPUT_ATTACHMENT_ELEMENT *elements;
};

// Bits of VGLC_LINKPROGRAM_DATA::flags.
enum : uint32_t {
  VGLC_LINK_SSO = 0x01,
  VGLC_LINK_DYNAMIC_CONST_RANGE = 0x02,
  VGLC_LINK_PROGRAM_BINARY = 0x04,
  VGLC_LINK_DISABLE_VERSION_CHECK = 0x08,
};

// The link request (32-bit layout: 60 bytes).
struct VGLC_LINKPROGRAM_DATA {
  uint32_t isInterleaved;                  // 0
  uint32_t count;                          // 4: transform-feedback varyings
  const char *const *varyingsPtr;          // 8
  uint32_t reservedLocationListCount;      // 12
  VGLC_LINK_RESERVED_LOCATION_LIST *reservedLocationLists; // 16
  uint32_t fragDataBindingCount;           // 20
  VGLC_FRAGDATA_BINDING *fragDataBindings; // 24
  uint32_t flags;                          // 28: VGLC_LINK_* bits
  const void *driverBinaryData;            // 32
  uint32_t driverBinaryDataSize;           // 36
  VGLC_BIND_GROUP_INFO *bindGroupInfoPtr;  // 40
  VGLC_SPECIALIZATION_INFO *specializationInfoPtr; // 44
  uint32_t patchControlPoints;             // 48
  uint32_t perInstanceAttributesMask;      // 52
  VGLC_INPUT_ATTACHMENT_INFO *InputAttachmentInfoPtr; // 56
};

//===----------------------------------------------------------------------===//
// Patch and validate requests
//===----------------------------------------------------------------------===//

// Bits of VGLC_PATCHSHADER_INPUT::flags.
enum : uint32_t {
  VGLC_PATCH_DISABLE_STATIC_ASTC = 0x01,
  VGLC_PATCH_DISABLE_DYNAMIC_ASTC = 0x02,
  VGLC_PATCH_DISABLE_GATHER_SWIZZLE = 0x04,
  VGLC_PATCH_DISABLE_R24_UNORM = 0x08,
};

// The swizzle of a set of texture slots (16 bytes): four 4-bit codes, lowest
// nibble first R, G, B, A; each 0-3 a component, 4 constant zero, 5 one.
struct VGLC_TEXTURE_INFO_MASK {
  uint16_t swizzle;        // bytes 0-1
  uint8_t reserved[6];     // bytes 2-7, not read
  uint64_t textureIndices; // bytes 8-15
};

// A patch request (32-bit layout: 17 words).
struct VGLC_PATCHSHADER_INPUT {
  uint32_t flags;                             // word 0: VGLC_PATCH_* bits
  uint32_t word1;                             // word 1, not read
  uint64_t astcTextureIndices;                // words 2-3
  const VGLC_TEXTURE_INFO_MASK *textureInfoMasks; // word 4
  uint32_t numTextureInfoMasks;               // word 5
  uint64_t r24UnormTextureIndices;            // words 6-7
  uint64_t r24UnormSamplerIndices;            // words 8-9
  uint32_t allowedRegisterFootprint;          // word 10
  uint32_t word11;                            // word 11, not read
  const uint32_t *hwShaderMetadata;           // word 12: root of the tree
  const void *hwShaderCode;                   // word 13
  uint32_t hwShaderCodeSize;                  // word 14: bytes
  uint32_t patchSlotMode;                     // word 15
  uint32_t dumpShaderOptions;                 // word 16
};

struct VGLC_PATCHSHADER_RESULT {
  VCC_METADATA_PATCHEDHWSHADER *patchedShader; // word 0
};

struct VGLC_VALIDATEPROGRAM_RESULT {
  VCC_METADATA_ORVANE_INFO_LOG *infoLog; // word 0
};

typedef void (*VGLC_DISASM_PRINT_FN)(void *, const char *);

//===----------------------------------------------------------------------===//
// Exported functions and tables
//===----------------------------------------------------------------------===//

VGLC_API unsigned int VGLCGetCompilerVersion(unsigned int &major,
                                             unsigned int &minor);
VGLC_API unsigned int VGLCCompilerVersionCheck(unsigned int major,
                                               unsigned int minor);
// The context, or null when the interface lacks a callback or names a family
// code or chip identifier the compiler does not know (each said in one line
// through the print callback).
VGLC_API void *VGLCCreateContext(VGLC_CLIENT_INTERFACE *client);
VGLC_API void VGLCDestroyContext(void *context);
// Sets LLVM options for the library's later requests. Every argv entry is
// an option ("-name=value"): there is no program-name slot, so a program
// name in argv[0] is refused like any other non-option. 0 when every entry
// was taken, 1 when one was refused (each refusal named through the print
// callback; the others keep their values). What LLVM prints under an option
// (remarks, -time-passes, -debug-pass=Arguments or Structure, the
// -print-before/-print-after dumps, -print-lsr-output, -print-isel-input)
// reaches the print callback of the request's context, never the standard
// error stream; -debug-pass=Executions and Details and the graph viewers'
// -view-* options are refused.
VGLC_API unsigned int VGLCParseLLVMCompileOption(void *context, int argc,
                                                 char **argv);
VGLC_API unsigned int VGLCCompileToIRShader(void *context,
                                            VGLC_SRCSHADER *source,
                                            VGLC_COMPILETOIR_RESULT *result);
VGLC_API unsigned int VGLCLinkProgram(void *context, unsigned int count,
                                      VGLC_SRCSHADER_IRSHADER **shaders,
                                      VGLC_LINKPROGRAM_DATA *data,
                                      VGLC_LINKPROGRAM_RESULT *result);
VGLC_API unsigned int VGLCPatchShader(void *context,
                                      VGLC_PATCHSHADER_INPUT *input,
                                      VGLC_PATCHSHADER_RESULT *result);
VGLC_API unsigned int VGLCLoadProgramBinary(void *context, void *binary,
                                            unsigned int size,
                                            VGLC_LINKPROGRAM_RESULT *result);
VGLC_API unsigned int VGLCLoadShaderBinary(void *context, void *binary,
                                           unsigned int size,
                                           void *secondBuffer,
                                           unsigned int secondSize,
                                           VGLC_COMPILETOIR_RESULT *result);
VGLC_API unsigned int
VGLCValidateProgram(void *context, unsigned int count,
                    const VGLC_LINKPROGRAM_RESULT **programs,
                    VGLC_VALIDATEPROGRAM_RESULT *result);
VGLC_API unsigned int VGLCDisassembleHwShader(void *context,
                                              E_VGLC_ASICFAMILIY family,
                                              void *hwShader,
                                              unsigned int size,
                                              unsigned int index,
                                              VGLC_DISASM_PRINT_FN print);

VGLC_API void freeVGLCGLSLSymbolData(const VGLC_METADATA_FREE *release,
                                     const VGLC_GLSL_SYMBOLDATA &data);
VGLC_API void
freeVGLCHwShaderHandles(const VGLC_METADATA_FREE *release,
                        const VCC_METADATA_ORVANE_NAMED_SHADER_HANDLES *handles);
VGLC_API void freeVGLCMetaDataHwShader(const VGLC_METADATA_FREE *release,
                                       const VGLC_METADATA_HWSHADER *shader);
VGLC_API void
freeVGLCMetaDataPatchedHwShader(const VGLC_METADATA_FREE *release,
                                const VCC_METADATA_PATCHEDHWSHADER *shader);
VGLC_API void freeVGLCMetaDataIRShader(const VGLC_METADATA_FREE *release,
                                       const VGLC_METADATA_IRSHADER *shader);
VGLC_API void freeVGLCLinkResult(const VGLC_METADATA_FREE *release,
                                 VGLC_LINKPROGRAM_RESULT &result);
VGLC_API void freeVGLCMetaDataInfoLog(const VGLC_METADATA_FREE *release,
                                      const VCC_METADATA_ORVANE_INFO_LOG *log);

// Names of the 19 symbol kinds and "Unknown"; names of the four precisions.
VGLC_API extern const char *symbolTypeStr[20];
VGLC_API extern const char *symbolPrecisonStr[4];

//===----------------------------------------------------------------------===//
// Client handles
//===----------------------------------------------------------------------===//
//
// Metadata records hold 32-bit words, so a client block that a record names
// (device allocations, the blocks owned by a metadata tree) is held there as a
// handle. The library issues the handle when it stores the block and the
// release functions take it back; a driver reads a block's address with
// VGLCResolveClientHandle.
VGLC_API void *VGLCResolveClientHandle(uint32_t handle);

#endif // VGLC_VGLC_H
