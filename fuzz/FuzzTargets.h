//===- FuzzTargets.h - The fuzz targets' entry functions --------*- C++ -*-===//
//
// Each fuzz target is one function over an input of bytes, shared by the
// libFuzzer programs, the replay programs of builds without libFuzzer, and
// the regression test that replays the committed inputs. A target returns 0;
// anything it finds wrong (memory errors aside, which the sanitizers report)
// ends the process through fail().
//
// The text targets read the first byte as a selector and the rest as the
// shader text (the bits below); the binary targets take the bytes as
// they are.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_FUZZ_FUZZTARGETS_H
#define VGLC_FUZZ_FUZZTARGETS_H

#include "vglc/vglc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vglc_fuzz {

// The preprocessor and the grammar of the shader's version over GLSL text,
// syntax only or the full semantic parse.
int runPreprocessorAndParser(const uint8_t *Data, size_t Size);
// One compile request through the exported interface, then the release of
// whatever it returned.
int runCompileRequest(const uint8_t *Data, size_t Size);
// One compile request of a SPIR-V module (the first byte picks the stage),
// judged against SPIRV-Tools' validator.
int runSpirvCompileRequest(const uint8_t *Data, size_t Size);
// The IR-shader binary loader.
int runIRShaderBinaryLoader(const uint8_t *Data, size_t Size);
// The program-binary loader, as given and resealed.
int runProgramBinaryLoader(const uint8_t *Data, size_t Size);
// The hardware-shader patcher: request words and code against a fixed tree.
int runHwShaderPatcher(const uint8_t *Data, size_t Size);
// The syntax-tree blob reader.
int runSyntaxTreeBlobReader(const uint8_t *Data, size_t Size);
// LLVM option strings through the exported interface (NUL bytes or line
// ends separate them), then a compile that reads the options.
int runLLVMOptionStrings(const uint8_t *Data, size_t Size);
// Checked reads of a metadata block: the first byte picks the layout.
int runMetadataBlockReader(const uint8_t *Data, size_t Size);
// The instruction-word disassembler and the listing: the first byte picks
// the generation code.
int runInstructionDisassembler(const uint8_t *Data, size_t Size);
// The checked reader of hardware shader objects and the metadata context's
// section look-ups.
int runShaderObjectReader(const uint8_t *Data, size_t Size);
// Byte 0 a stage layout and the strict flag, then an object to fill from.
int runObjectFill(const uint8_t *Data, size_t Size);
// GPU assembly text through vgpu-mc's parser.
int runAssemblerText(const uint8_t *Data, size_t Size);
// A vertex and a fragment text (split at the first NUL byte) compiled and
// linked as one program through the exported interface. Longer inputs are
// passed over: a link's cost grows with its program, and the fuzzer's
// executions a second with small ones.
constexpr size_t MaxLinkInputSize = 8192;
int runProgramLink(const uint8_t *Data, size_t Size);
// Option text compiled through the second entry point's table.
int runVccOptionText(const uint8_t *Data, size_t Size);
// A program-binary container read into the slots and written back.
int runVccContainer(const uint8_t *Data, size_t Size);

// Selector bits of the text targets' first byte.
enum : uint8_t {
  SelStageMask = 0x07,   // interface stage code, taken modulo 6
  SelSplitStrings = 0x08, // NUL bytes separate the shader's strings
  SelPreamble = 0x10,     // the device's extension macros come first
  SelSemantic = 0x20,     // the full semantic parse, not syntax only
};

// A text input: the selector byte followed by Text.
std::string makeTextInput(uint8_t Selector, const std::string &Text);

// Runs Work on a thread with a driver worker's 512 KB stack, as a driver
// compiles: a walk that recurses once per level of the input overflows here
// rather than on the main thread's 8 MB. One such thread, made at the first
// call, runs every input of the process.
void runOnDriverStack(const char *Target, const std::function<void()> &Work);

// The module of a module-form IR shader, loaded on its own: a module that
// does not load or fails LLVM's or the address-space verifier is a finding
// of Target. Other forms carry no module and pass.
void verifyExportedModule(const char *Target,
                          const VGLC_METADATA_IRSHADER &Shader);

// Runs Load on a copy of exactly Size bytes, then, when the header fits, on
// the copy resealed (checked size, version hash and checksum made right) if
// that changed it: the loader's checks past the seal are fuzzed too.
void loadAsGivenAndResealed(const uint8_t *Data, size_t Size,
                            void (*Load)(const uint8_t *, uint32_t));

// Reports a finding on standard error and aborts.
[[noreturn]] void fail(const char *Target, const std::string &What);

} // namespace vglc_fuzz

#endif // VGLC_FUZZ_FUZZTARGETS_H
