//===- AST_Printer.h - Syntax-tree blob writer and reader -------*- C++ -*-===//
//
// AST_Printer stores an analysed and patched shader as a syntax-tree blob at
// compile time and rebuilds it at link time. The blob holds, for every
// object, an image of fixed size in which each field lies at its own offset,
// followed by the variable parts (names, lists, constant values, children).
// Fields that point to other objects hold blob offsets; no image holds a
// host address, and the reader restores field by field into objects it
// constructs itself, checking every offset and length against the blob.
//
// Layout: a header (the shader kind, version, options and the parse
// settings), the records of the symbols that types and calls refer to, the
// records of the symbols handed to the code generator, then the tree in
// pre-order.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_CODEGEN_AST_PRINTER_H
#define GL_PARSER_CODEGEN_AST_PRINTER_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/AstNode.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/IR/ValueHandle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TInfoSink;
struct TInfoSinkPair;
class Codegen;

namespace llvm {
class Module;
} // namespace llvm
namespace vglc {
class ShaderRequest;
} // namespace vglc

// Sizes of the stage layout blocks by shader kind.
uint32_t getBlobStageLayoutSize(uint32_t ShaderKind);

// What the blob takes from the parse context of the shader being stored.
struct TAstBlobParseInfo {
  uint32_t ShaderKind = EskVertex;
  uint32_t Version = 100;
  TShCompileOptions Options;
  uint32_t CodegenWords[3] = {};
  uint32_t Flags = 0;
  // The stage layout block of the shader kind (see getBlobStageLayoutSize).
  std::vector<uint8_t> StageLayout;
  std::vector<uint32_t> LinkErrors;
  // The symbols handed to the code generator.
  std::vector<TSlSymbol *> DeclaredSymbols;
  // Geometry input primitive (1 to 5), tessellation-control output vertex
  // count and the device's patch vertex limit.
  uint32_t GeometryInputPrimitive = 0;
  uint32_t TessOutputVertices = 0;
  uint32_t MaxPatchVertices = 0;
  // Looks up the functions of call nodes.
  TSlSymbolTable *SymbolTable = nullptr;

  // Implicit sizes of gl_in (Which 20) and gl_out (Which 21).
  uint32_t getPerVertexArraySize(uint32_t Which) const;
};

// A shader rebuilt from a blob: the header's settings, the symbol table with
// the referenced symbols and the per-vertex built-ins, the declared symbols
// and the tree.
struct TAstBlobShader {
  uint32_t ShaderKind = 0;
  uint32_t Stage = 0;
  uint32_t Version = 0;
  uint32_t BaseWord = 0;
  TShCompileOptions Options;
  // The settings record without its class word (bytes 4 to 31).
  uint8_t Settings[32] = {};
  uint32_t CodegenWords[3] = {};
  uint32_t Flags = 0;
  uint32_t InputArraySize = 0;
  uint32_t OutputArraySize = 0;
  std::vector<uint8_t> StageLayout;
  std::vector<uint32_t> LinkErrors;
  std::string Name;
  std::unique_ptr<TSlSymbolTable> SymbolTable;
  std::vector<TSlSymbol *> DeclaredSymbols;
  TAstNode *Root = nullptr;
};

class AST_Printer {
public:
  // Blobs below this size are not read.
  static constexpr uint32_t MinimumBlobSize = 352;

  // Parse may be null for a printer that only reads. A reader writes the
  // dump of the rebuilt tree into Sinks (when given).
  AST_Printer(TInfoSinkPair *Sinks, const char *ShaderName,
              const TAstBlobParseInfo *Parse);
  ~AST_Printer();
  AST_Printer(const AST_Printer &) = delete;
  AST_Printer &operator=(const AST_Printer &) = delete;

  // The code generator's 32-byte settings record (zeros without one) and
  // the base word the header carries.
  void setSettingsRecord(const uint8_t *Record) { SettingsRecord = Record; }
  void setBaseWord(uint32_t W) { BaseWord = W; }

  // The blob size for Root, a multiple of 8 with a few bytes of room.
  uint32_t computeSize(TAstNode *Root);
  // Writes the blob into Buffer (at least computeSize bytes), or into a new
  // pool buffer of that size; returns the buffer.
  uint8_t *write(TAstNode *Root, uint8_t *Buffer = nullptr);
  uint32_t getCapacity() const { return Capacity; }
  // The bytes the last write filled.
  uint32_t getWrittenSize() const { return WrittenSize; }
  bool isWritten() const { return Written; }

  // Rebuilds the shader of a blob in the current pool; null for a missing
  // blob or one under MinimumBlobSize. A malformed blob is a fatal error.
  std::unique_ptr<TAstBlobShader> readShader(const void *Blob, uint32_t Size);
  // Makes the request a blob's module is generated for: a compiler of Stage
  // without an options record (a link-time rebuild has none) whose info
  // sink is Log.
  using RequestMaker = llvm::function_ref<std::unique_ptr<vglc::ShaderRequest>(
      unsigned Stage, TInfoSink *Log)>;
  // Rebuilds the shader of a blob and generates its module through a new
  // request of MakeRequest and a new IR generator (the caller owns the
  // module); null for a missing blob or one under MinimumBlobSize.
  llvm::Module *read(const void *Blob, uint32_t Size, RequestMaker MakeRequest);
  // The variables of the last read's module by the front-end id of their
  // symbol (null for one the generator deleted).
  const std::map<uint32_t, llvm::WeakVH> &getSymbolIds() const {
    return SymbolIds;
  }
  // Sets Gen up for a rebuilt shader as the compile driver set up the
  // shader's own generator: the header's settings and layouts, the declared
  // symbols, and the fragment hand-overs recomputed from the tree (their
  // samplers are entered in the shader's symbol table).
  static void prepareCodegen(TAstBlobShader &Shader, Codegen &Gen);

private:
  class Out;
  class In;

  // Writing.
  void collectReferences(TAstNode *Root);
  void collectType(const TSlType *T);
  void collectSymbol(TSlSymbol *S);
  void collectSymbolTypes(const TSlSymbol *S);
  void collectNode(TAstNode *N);
  TSlSymbol *findCalledFunction(const TAstAggregateNode &N) const;
  void writeAll(Out &O, TAstNode *Root);
  void writeHeader(Out &O);
  void writeVariable(Out &O, const TSlVariable &V);
  void writeFunction(Out &O, const TSlFunction &F);
  void writeTypeParts(Out &O, uint32_t ImageAt, const TSlType &T);
  uint32_t writeTypeReference(Out &O, const TSlType *T);
  void writeSymbolField(Out &O, uint32_t FieldAt, const TSlSymbol *S);
  // A child still to be written and the blob offset of the field that
  // links it (0 for the root).
  struct PendingChild {
    uint32_t Field;
    TAstNode *Child;
  };
  void writeNode(Out &O, TAstNode *Root);
  void writeNodeRecord(Out &O, TAstNode *N,
                       std::vector<PendingChild> &Children);

  // Reading.
  TSlSymbol *readSymbolRecord(In &I);
  TSlVariable *readVariable(In &I);
  TSlFunction *readFunction(In &I);
  void readTypeParts(In &I, const uint8_t *Image, TSlType &T);
  TSlType *readTypeReference(In &I, uint32_t Offset);
  TAstNode *readNode(In &I);
  void resolveSymbolFields();

  TInfoSinkPair *Sinks;
  std::map<uint32_t, llvm::WeakVH> SymbolIds;
  std::string ShaderName;
  const TAstBlobParseInfo *Parse;
  const uint8_t *SettingsRecord = nullptr;
  uint32_t BaseWord = 0;

  // Writer: object address to record offset (0 while not written). Reader:
  // record offset to the rebuilt object.
  llvm::DenseMap<const TSlType *, uint32_t> TypeOffsets;
  llvm::DenseMap<const TSlSymbol *, uint32_t> SymbolOffsets;
  std::map<uint32_t, TSlType *> TypesAt;
  std::map<uint32_t, TSlSymbol *> SymbolsAt;
  // Reader: the type records whose parts are being read.
  std::set<const TSlType *> TypesBeingRead;
  // Symbol fields whose symbol record comes later in the blob.
  struct PendingField {
    uint32_t At; // writer: blob offset of the field
    const TSlSymbol *Symbol;
  };
  std::vector<PendingField> PendingWrites;
  struct PendingLink {
    TSlType *Type;
    bool Second; // Symbol2 rather than the owning block
    uint32_t Offset;
  };
  std::vector<PendingLink> PendingReads;
  // Writer: the referenced symbols in the order they were first met, and
  // the tree they were collected from by the counting pass (the writing
  // pass that follows it takes them as they are).
  std::vector<const TSlSymbol *> CollectedSymbols;
  const TAstNode *CollectedRoot = nullptr;

  uint32_t Capacity = 0;
  uint32_t NodeCount = 0;
  // Levels of the tree, and of types referring to types, the reader is
  // inside.
  uint32_t ReadDepth = 0;
  uint32_t TypeReadDepth = 0;
  uint32_t WrittenSize = 0;
  bool Written = false;
};

#endif // GL_PARSER_CODEGEN_AST_PRINTER_H
