//===- Codegen.h - The GLSL code generator as a compile handle --*- C++ -*-===//
//
// The stage factory makes one Codegen per shader; the compile driver holds it
// as the shader's compile handle. Before the tree is generated, the driver
// hands the generator what the parse found (interface variables, sampler
// counts, the stage's layout, fragment framebuffer-fetch samplers, the clip
// and cull record, the options); each operation keeps what it is given.
// Generating IR needs an IR generator attached to the handle: a handle
// without one only serves the syntax-tree blob path.
//
// Stage subclasses accept the layout record of their stage; the base traps on
// the others.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_CODEGEN_CODEGEN_H
#define GL_PARSER_CODEGEN_CODEGEN_H

#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/Include/ShHandle.h"
#include "gl_parser/MachineIndependent/CompileOptions.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vglc {
class Compiler;
} // namespace vglc

class LLVMIRGen;

// What the driver recorded for one fragment inout array.
struct TInoutArrayInfo {
  uint32_t readMask = 0;
  uint32_t declaredSize = 0;
};

class Codegen : public TShHandle {
public:
  // RequestStage in the request's numbering (0 vertex ... 4 fragment,
  // 5 compute).
  Codegen(TInfoSink *Sink, uint32_t RequestStage, uint32_t Version);
  ~Codegen() override;

  // Generates IR for the tree; non-zero on success. Without an IR generator
  // this is a fatal error.
  bool run(TAstNode *Root) override;
  bool compile(TAstNode *Root) { return run(Root); }

  // The hand-over keeps the handle's operation names: setDeclaredSymbols
  // takes the interface variables, setReadOnlyImageUnitStart the sampler
  // slot count, setDeferFragCoord whether gl_FragCoord is read twice or more,
  // addReplacementVariable an inout variable's framebuffer-fetch sampler,
  // setArrayElementRemap an inout array's read mask and declared size,
  // setFirst/SecondRedirectionVariable the gl_LastFragStencilARM and
  // gl_LastFragDepthARM samplers, prepareDiscardVariable whether the shader
  // discards, prepareRenderTargetWriteTest whether gl_FragData is only
  // indexed dynamically, setStageSettings the clip and cull record, and
  // getFragmentOptionBlock (fragment only) the fragment layout bytes.
  void setDeclaredSymbols(const std::vector<TSlVariable *> &List) override {
    InterfaceVariables = List;
  }
  void setReadOnlyImageUnitStart(uint32_t Start) override {
    SamplerSlotCount = Start;
  }
  void setDeferFragCoord(bool Defer) override { FragCoordReused = Defer; }
  void addReplacementVariable(const char *Name, uint32_t Length,
                              TSlVariable *Var) override;
  void setFirstRedirectionVariable(TSlVariable *Var) override {
    LastFragStencilSampler = Var;
  }
  void setSecondRedirectionVariable(TSlVariable *Var) override {
    LastFragDepthSampler = Var;
  }
  void setArrayElementRemap(const char *Name, uint32_t Length,
                            uint32_t UsedMask, uint32_t ElementCount) override;
  void prepareDiscardVariable(bool Enable) override { DiscardUsed = Enable; }
  void prepareRenderTargetWriteTest(bool Enable) override {
    RT0WriteTest = Enable;
  }
  // The clip and cull record; before it arrives words 2 and 3 hold -1.
  void setStageSettings(const uint8_t *Block) override;
  void setCompileOptions(const TCompileOptions &O);

  uint32_t getLanguageVersion() const { return Version; }
  // ESSL 1.00 variant (vertex and fragment below version 300).
  bool isEssl100Variant() const { return Essl100Variant; }
  const TCompileOptions &getCompileOptions() const { return CompileOptions; }

  // Fields the compile driver writes directly.
  uint32_t DumpOptions = 0;
  uint32_t ExternalSamplerCount = 0;
  uint32_t BlendSupportMask = 0;
  vglc::Compiler *Compiler = nullptr;
  LLVMIRGen *IRGenerator = nullptr;
  void setDeferredLayoutCodes(const std::vector<uint32_t> &Codes) {
    LinkErrors = Codes;
  }
  const std::vector<uint32_t> &getDeferredLayoutCodes() const {
    return LinkErrors;
  }

  // What the driver handed over, for the generator (and tests).
  const std::vector<TSlVariable *> &getInterfaceVariables() const {
    return InterfaceVariables;
  }
  uint32_t getSamplerSlotCount() const { return SamplerSlotCount; }
  bool isFragCoordReused() const { return FragCoordReused; }
  bool isDiscardUsed() const { return DiscardUsed; }
  bool isRT0WriteTest() const { return RT0WriteTest; }
  TSlVariable *getLastFragStencilSampler() const {
    return LastFragStencilSampler;
  }
  TSlVariable *getLastFragDepthSampler() const { return LastFragDepthSampler; }
  const std::map<std::string, TSlVariable *> &getInoutSamplers() const {
    return InoutSamplers;
  }
  const std::map<std::string, TInoutArrayInfo> &getInoutArrays() const {
    return InoutArrays;
  }
  const std::array<uint8_t, 32> &getStageSettings() const {
    return StageSettings;
  }
  bool hasStageSettings() const { return StageSettingsSet; }
  // How often the generator was asked to compile a tree.
  unsigned getCompileCalls() const { return CompileCalls; }

protected:
  uint32_t Version;
  bool Essl100Variant;

private:
  TCompileOptions CompileOptions;
  std::vector<TSlVariable *> InterfaceVariables;
  uint32_t SamplerSlotCount = 0;
  bool FragCoordReused = false;
  bool DiscardUsed = false;
  bool RT0WriteTest = false;
  TSlVariable *LastFragStencilSampler = nullptr;
  TSlVariable *LastFragDepthSampler = nullptr;
  std::map<std::string, TSlVariable *> InoutSamplers;
  std::map<std::string, TInoutArrayInfo> InoutArrays;
  std::array<uint8_t, 32> StageSettings;
  bool StageSettingsSet = false;
  unsigned CompileCalls = 0;
};

// The fragment generator keeps the seven fragment layout bytes; byte 5 is
// the framebuffer-fetch-rate flag.
class CodegenFragment : public Codegen {
public:
  CodegenFragment(TInfoSink *Sink, uint32_t Version)
      : Codegen(Sink, EssFragment, Version) {}
  uint8_t *getFragmentOptionBlock() override { return FragmentLayout.data(); }
  void setFragmentLayout(uint32_t Word, uint16_t Value, uint8_t Byte) override;

private:
  std::array<uint8_t, 7> FragmentLayout{};
};

class CodegenGeometry : public Codegen {
public:
  CodegenGeometry(TInfoSink *Sink, uint32_t Version)
      : Codegen(Sink, EssGeometry, Version) {}
  void setGeometryLayout(const uint8_t *Block) override;
  const std::array<uint8_t, 36> &getGeometryLayout() const { return Layout; }

private:
  std::array<uint8_t, 36> Layout{};
};

class CodegenTess : public Codegen {
public:
  CodegenTess(TInfoSink *Sink, uint32_t RequestStage, uint32_t Version)
      : Codegen(Sink, RequestStage, Version) {}
  void setTessLayout(const uint8_t *Block) override;
  const std::array<uint8_t, 20> &getTessLayout() const { return Layout; }

private:
  std::array<uint8_t, 20> Layout{};
};

class CodegenCompute : public Codegen {
public:
  CodegenCompute(TInfoSink *Sink, uint32_t Version)
      : Codegen(Sink, EssCompute, Version) {}
  void setComputeLayout(const uint8_t *Block) override;
  const std::array<uint8_t, 44> &getComputeLayout() const { return Layout; }

private:
  std::array<uint8_t, 44> Layout{};
};

// The generator of a request stage (0 to 5) for a shader of Version, with
// the thread's info sink; null for a stage above 5.
Codegen *createStageCodegen(uint32_t RequestStage, uint32_t Version);
void destroyStageCodegen(Codegen *Generator);

// The options as the handle's 92-byte block holds them.
TShCompileOptions toHandleOptions(const TCompileOptions &O);

#endif // GL_PARSER_CODEGEN_CODEGEN_H
