//===- ShHandle.h - Base of the syntax-tree traverser family ----*- C++ -*-===//
//
// TShHandle is the root of the classes that walk a parsed shader: the
// syntax-tree patcher and the code generator with its stage subclasses. The
// compile driver holds the code generator as the shader's compiler handle.
// The base keeps what every handle needs (info sink, symbol table, stage,
// name, compile options, high-precision switches, link errors) and gives every
// stage- or generator-specific operation a default that traps: a subclass
// overrides those its driver calls.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_INCLUDE_SHHANDLE_H
#define GL_PARSER_INCLUDE_SHHANDLE_H

#include "llvm/VGPU/VGPUCommon.h"

#include <cstdint>
#include <string>
#include <vector>

class TAstNode;
class TInfoSink;
class TSlSymbolTable;
class TSlVariable;

// Shader kind: the numbering of the compile driver and the IR generator.
enum TShShaderKind : uint32_t {
  EskVertex = 0,
  EskFragment = 1,
  EskGeometry = 2,
  EskTessControl = 3,
  EskTessEvaluation = 4,
  EskCompute = 5,
};

// Pipeline stage number: the numbering of the stage factory.
enum TShStage : uint32_t {
  EssVertex = 0,
  EssTessControl = 1,
  EssTessEvaluation = 2,
  EssGeometry = 3,
  EssFragment = 4,
  EssCompute = 5,
};

// Both map anything out of range to itself.
uint32_t shaderKindToStage(uint32_t Kind);
uint32_t stageToShaderKind(uint32_t Stage);

// The compile-options block every handle carries (copied whole).
struct TShCompileOptions {
  uint32_t words[18];
  uint8_t flags[18];

  TShCompileOptions();
};
static_assert(sizeof(TShCompileOptions) == 90 + 2, "18 words and 18 bytes");

// Force-high-precision switch bits handed to the patcher.
class TShHighPrecisionSwitches {
public:
  virtual ~TShHighPrecisionSwitches() {}
  uint32_t words[7] = {};
};

class TShHandle {
public:
  virtual ~TShHandle();

  virtual TShHandle *getCompilerHandle() { return this; }
  virtual TInfoSink *getInfoSink() const { return InfoSink; }
  // Walks the tree rooted at Root; answers success.
  virtual bool run(TAstNode *Root) = 0;
  virtual uint8_t getHandleFlag() const { return HandleFlag; }

  // Stage-specific queries of the stage code generators; the first returns
  // the fragment option block.
  virtual uint8_t *getFragmentOptionBlock();
  virtual uint32_t getStageQuery2();
  virtual uint32_t getStageQuery3();
  // Stage layout records, copied from the given block (20, 36 and 44 bytes).
  virtual void setTessLayout(const uint8_t *Block);
  virtual void setGeometryLayout(const uint8_t *Block);
  virtual void setComputeLayout(const uint8_t *Block);
  // Code-generator operations.
  virtual void setDeclaredSymbols(const std::vector<TSlVariable *> &List);
  virtual void setReadOnlyImageUnitStart(uint32_t Start);
  virtual void setFragmentLayout(uint32_t Word, uint16_t Value, uint8_t Byte);
  virtual void setDeferFragCoord(bool Defer);
  virtual void addReplacementVariable(const char *Name, uint32_t Length,
                                      TSlVariable *Var);
  virtual void setFirstRedirectionVariable(TSlVariable *Var);
  virtual void setSecondRedirectionVariable(TSlVariable *Var);
  virtual void setArrayElementRemap(const char *Name, uint32_t Length,
                                    uint32_t UsedMask, uint32_t ElementCount);
  virtual void prepareDiscardVariable(bool Enable);
  virtual void prepareRenderTargetWriteTest(bool Enable);
  virtual void setStageSettings(const uint8_t *Block);
  virtual void setOptions(TShCompileOptions Options) {
    this->Options = Options;
  }

  TSlSymbolTable *getSymbolTable() const { return SymbolTable; }
  void setSymbolTable(TSlSymbolTable *T) { SymbolTable = T; }
  uint32_t getShaderKind() const { return ShaderKind; }
  uint32_t getStage() const { return Stage; }
  const std::string &getName() const { return Name; }
  void setName(std::string N) { Name = std::move(N); }
  const TShCompileOptions &getOptions() const { return Options; }
  TShHighPrecisionSwitches &getHighPrecisionSwitches() { return HighPrecision; }
  std::vector<uint32_t> &getLinkErrors() { return LinkErrors; }

  // A handle is made for one shader kind or one pipeline stage; the other
  // number follows.
  struct FromKind {
    uint32_t Kind;
  };
  struct FromStage {
    uint32_t Stage;
  };

protected:
  TShHandle(TInfoSink *Sink, FromKind K);
  TShHandle(TInfoSink *Sink, FromStage S);

  TInfoSink *InfoSink;
  TSlSymbolTable *SymbolTable = nullptr;
  uint32_t ShaderKind;
  uint8_t HandleFlag = 0;
  uint32_t Stage;
  std::string Name;
  TShCompileOptions Options;
  TShHighPrecisionSwitches HighPrecision;
  std::vector<uint32_t> LinkErrors;
};

#endif // GL_PARSER_INCLUDE_SHHANDLE_H
