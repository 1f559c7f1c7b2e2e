//===- CompilerHWDump.cpp - The hardware-shader dump of a compiler --------===//
#include "gl_core/Compiler.h"

#include "gl_core/Context.h"
#include "gl_core/link/LinkDumps.h"
#include "llvm/lib/VCC/Metadata/MetadataContext.h"
#include "llvm/lib/VCC/Object/ShaderObject.h"
#include "llvm/lib/Disassembler/HwShaderDumps.h"

using namespace vglc;

// Prints the program first, then the GLSL shader data, then the symbols, all through the context's
// print. A null record prints nothing.
void Compiler::dumpHWShader(const VGLC_METADATA_HWSHADER *Record) const {
  if (!Record)
    return;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the context
  // travels in the void handle instead.
  auto Print = [](void *H, const char *Text) {
    static_cast<const Context *>(H)->print(Text);
  };
  void *Handle = const_cast<Context *>(Ctx);
  vcc::MetadataContext Meta;
  Meta.setObject(ObjectCode, ObjectCodeSize);
  const uint8_t *Code = nullptr;
  vcc::ShaderObjectSectionEntry Entry{};
  uint32_t Count = 0;
  // A set low bit in the result means the section was not found. Code is passed on only with
  // 8-byte elements; otherwise the dump gets a null pointer and count 0 but still prints the
  // metadata.
  if (!(Meta.findSection(vcc::SECT_SHADER_CODE, &Code, &Entry) & 1) &&
      Entry.elementSize == 8)
    Count = Entry.count;
  else
    Code = nullptr;
  vcc::dumpHWShaderProgram(Record->metadata, &Meta, Code, Count, Handle, Print,
                           1);
  DumpPrinter P(Handle, Print);
  GLSLShaderData Data{Record->shaderVersion, Record->numViews,
                      Record->shaderFlags};
  dumpGLSLShaderData(P, &Data);
  dumpGLSLSymbols(&Record->symbols, Handle, Print);
}
