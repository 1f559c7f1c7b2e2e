//===- CompileClient.h - vglcc's client of the compiler ---------*- C++ -*-===//
//
// The client interface vglcc hands to the compiler: heap memory for every
// block, the query answers of a typical device, and a print callback that
// writes to standard output outside a compile and keeps what a compile
// prints for its outcome. One context serves every file of a run.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TOOLS_COMPILECLIENT_H
#define VGLC_TOOLS_COMPILECLIENT_H

#include "ClientOptions.h"
#include "vglc/vglc.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vglc_tools {

// Stage code of a stage name or file extension ("vert", "tesc", "tese",
// "geom", "frag", "comp"); -1 for anything else.
int stageFromName(const std::string &Name);
// Stage code from the extension of Path; -1 when it names none.
int stageFromPath(const std::string &Path);
const char *stageLabel(uint32_t Stage);

struct CompileOutcome {
  unsigned Code = 1;
  std::string InfoLog;
  // What the compiler printed through the print callback during the compile,
  // one entry per call.
  std::vector<std::string> Printed;
  uint32_t IRShaderSize = 0;
  bool HasIRShader = false;
  // The LLVM bitcode of the IR shader's module (empty when its binary holds
  // none, or when it was not asked for).
  std::string Bitcode;
};


class CompileClient {
public:
  // A context for the typical device's chip, or for Chip.
  CompileClient();
  explicit CompileClient(const DeviceChip &Chip);
  ~CompileClient();
  CompileClient(const CompileClient &) = delete;
  CompileClient &operator=(const CompileClient &) = delete;

  // False when the compiler refused the context.
  bool valid() const { return Context != nullptr; }
  // The option bits and debug-control bits of every later compile and link.
  void setSettings(const ClientSettings &S) { Settings = S; }
  // Compiles one GLSL source of Stage and releases the results again.
  // A source that begins with the SPIR-V magic word (in either byte order)
  // is compiled as a SPIR-V module whose entry point is EntryPoint; with
  // WantBitcode the module's bitcode is kept in the outcome.
  CompileOutcome compile(const std::string &Source, uint32_t Stage,
                         const char *EntryPoint = "main",
                         bool WantBitcode = false);

  // Compiles every source as compile does and keeps the IR shaders; when
  // all compiled, links them as one program. Code is the first failing
  // compile's code, or the link's; Linked tells which ran. With
  // WantProgramBinary the link is asked for its program binary, which
  // ProgramBinary then holds (empty when the result carries none).
  struct LinkOutcome {
    std::vector<CompileOutcome> Compiles;
    bool Linked = false;
    unsigned Code = 1;
    uint32_t HardwareShaders = 0;
    std::string InfoLog;
    std::vector<std::string> Printed;
    std::string ProgramBinary;
    // Per hardware shader of the result, in its order: the metadata's
    // shader type and the text of its SHADER_STATS record ("" when the
    // record holds none).
    std::vector<uint32_t> ShaderTypes;
    std::vector<std::string> ShaderStats;
    // Per hardware shader: its metadata block (its size in word 1).
    std::vector<std::string> Metadata;
    // A separable program's validation: its code and info log.
    bool Validated = false;
    unsigned ValidateCode = 1;
    std::string ValidateLog;
  };
  // What a link asks for beyond its verdict.
  struct LinkRequest {
    // Stage IR dumps into the link's directory (dumpShaderOptions bit 2).
    bool StageModules = false;
    // The program binary.
    bool ProgramBinary = false;
    // The hardware-shader dumps (dumpShaderOptions bit 3).
    bool HardwareShaderDumps = false;
    // A separable program, validated alone after it linked.
    bool Separable = false;
    // Offered each print of the link and of its validation as it comes; a
    // print it takes (returns true for) is left out of Printed.
    std::function<bool(const char *Text)> TakePrint;
  };
  // With WithOutputs every stage of the link asks for the IR dumps
  // (dumpShaderOptions bit 2; the compiles do not) and the link for its
  // program binary.
  LinkOutcome link(const std::vector<std::string> &Sources,
                   const std::vector<uint32_t> &Stages,
                   const char *EntryPoint = "main", bool WithOutputs = false);
  LinkOutcome link(const std::vector<std::string> &Sources,
                   const std::vector<uint32_t> &Stages, const char *EntryPoint,
                   const LinkRequest &Request);

  // The listing of Size bytes of instruction words through the disassembly
  // entry, one entry per line; the entry's result (0 success).
  unsigned disassemble(int32_t Family, const void *Code, uint32_t Size,
                       std::vector<std::string> &Lines);

  // Writes one print of the compiler to To, with a newline unless it ends
  // with one.
  static void writePrinted(const std::string &Text, std::FILE *To = stdout);

private:
  static void print(void *Handle, const char *Text);
  // The request of one source (strict GLSL ES, or SPIR-V by its magic),
  // with the settings.
  void fillRequest(VGLC_SRCSHADER &Request, const std::string &Source,
                   uint32_t Stage, const char *EntryPoint);

  VGLC_CLIENT_INTERFACE Interface{};
  void *Context = nullptr;
  ClientSettings Settings;
  // The control record of a request with debug-control bits (no name: no
  // dump files).
  VGLC_COMPILE_CONTROL Control{};
  // Set while a compile runs: prints are kept here, unless Take takes them.
  std::vector<std::string> *Capture = nullptr;
  const std::function<bool(const char *)> *Take = nullptr;
};

} // namespace vglc_tools

#endif // VGLC_TOOLS_COMPILECLIENT_H
