//===- Initialize.h - Built-in resources and built-in functions -*- C++ -*-===//
//
// The thread's built-in resource record (supported extensions, the ESSL 1.00
// limits and the version preambles), the limit constants declared from it,
// and the lazy declaration of built-in functions: a lookup of a mangled name
// that misses every level asks declareBuiltInFunctionByName, which declares
// the overload (or the family) the name stands for into level 0.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_MACHINEINDEPENDENT_INITIALIZE_H
#define GL_PARSER_MACHINEINDEPENDENT_INITIALIZE_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Include/ExtensionTable.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>

class TSlSymbolTable;
class TSlSymbolTableLevel;

//===----------------------------------------------------------------------===//
// Built-in resources
//===----------------------------------------------------------------------===//

// The ESSL 1.00 limit constants, in record order.
enum TBuiltInLimit : unsigned {
  EblMaxVertexAttribs,
  EblMaxVertexUniformVectors,
  EblMaxVaryingVectors,
  EblMaxVertexTextureImageUnits,
  EblMaxCombinedTextureImageUnits,
  EblMaxTextureImageUnits,
  EblMaxFragmentUniformVectors,
  EblMaxDrawBuffers,
  EblMaxDualSourceDrawBuffersEXT,
  NumBuiltInLimits
};

struct TBuiltInLimitInfo {
  const char *name;
  unsigned limitWord; // word of the context's limit block
  int32_t minimum;
};
extern const TBuiltInLimitInfo BuiltInLimits[NumBuiltInLimits];

// Preamble index by language version.
enum TPreambleVersion : unsigned {
  EpvEssl100,
  EpvEssl300,
  EpvEssl310,
  EpvEssl320,
  NumPreambles
};

struct TBuiltInResources {
  uint8_t supported[kExtensionCount] = {};
  int32_t limits[NumBuiltInLimits] = {};
  std::string preambles[NumPreambles];
};

// Number of extension-support words of the context's settings block.
constexpr unsigned NumExtensionSupportWords = 39;

// The thread's record, created on first use in owned slot 5 of the thread's
// LLVM context.
TBuiltInResources &getBuiltInResources();
// The thread's record when it exists, else null.
TBuiltInResources *findBuiltInResources();
// The deleter of the slot.
void deleteBuiltInResources(void *Record);
// Fills the record from the context's limit block and extension-support words
// (either may be null) and rebuilds the preambles when the support rows
// changed. Returns 1.
int setBuiltInResources(const int32_t *Limits, const uint32_t *SupportWords);
// The preamble of a language version; empty for versions without one. With
// the Vulkan flag the line "#define VULKAN 100" follows it.
const char *getVersionPreamble(bool Vulkan, uint32_t Version);
// Declares the nine limit constants into the innermost level.
void InitializeBuiltInConstants(TSlSymbolTable &Table, uint32_t Precision);

//===----------------------------------------------------------------------===//
// Lazy built-in function declaration
//===----------------------------------------------------------------------===//

constexpr uint32_t NumBuiltInKeys = 115;

// Argument shape read from a call's mangled name.
struct TBuiltInShape {
  uint32_t size1 = 0;
  uint32_t size2 = 0;
  uint32_t kind1 = 0;
  uint32_t kind2 = 0;
};

// Reads the shape of the argument codes that begin at Start.
TBuiltInShape scanBuiltInShape(llvm::StringRef Name, size_t Start);

// The key-table declarer behind declareBuiltInFunctionByName (which runs it
// unless a test installs another): true when Name belongs to a built-in key.
// In declare mode the matching overload or family is declared into level 0.
bool declareBuiltInFunctionFromKeys(TSlSymbolTable &Table, llvm::StringRef Name,
                                    bool TestOnly);
bool matchBuiltInKey(TSlSymbolTable &Table, llvm::StringRef Name,
                     llvm::StringRef Key, uint32_t KeyNumber, bool TestOnly);
void declareBuiltInFunction(TSlSymbolTable &Table, uint32_t KeyNumber,
                            uint32_t Size1, uint32_t Size2, uint32_t Kind1,
                            uint32_t Kind2);

// The common functions: declares the overload of KeyNumber for the shape,
// with its unique id, precision override and insertion into level 0. False
// when the key is not a common one or its condition refuses the shape.
bool declareCommonBuiltIn(TSlSymbolTable &Table, uint32_t KeyNumber,
                          const TBuiltInShape &Shape);

// The family declarers that the texture, image, atomic and subpassLoad keys
// dispatch to; each inserts its overloads into level 0.
void declareMemoryAtomics(TSlSymbolTable &Table, uint32_t Kind);
void declareImageSize(TSlSymbolTable &Table);
void declareImageLoad(TSlSymbolTable &Table);
void declareImageStore(TSlSymbolTable &Table);
void declareImageAtomics(TSlSymbolTable &Table);
// Key 84 to 101 in order; key 97 runs the gather declarer for its non-shadow
// rows and the shadow gather declarer for its shadow rows.
void declareTextureFamily(TSlSymbolTable &Table, uint32_t KeyNumber);
void declareSubpassLoad(uint32_t InputType, uint32_t ResultType, int32_t Op,
                        bool WithCoordinate, bool Multisample,
                        TSlSymbolTableLevel &Level);

#endif // GL_PARSER_MACHINEINDEPENDENT_INITIALIZE_H
