// libvglc.so exports the driver interface and nothing else of ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Runs nm on the built library and collects the last column of its output. An empty set means that
// nm could not be started or printed no names, which the test treats as a failure.
std::set<std::string> definedDynamicSymbols() {
  std::set<std::string> Names;
  // Only the dynamic table counts, without the symbols the library imports, and names stay mangled
  // so they can be compared with the list below. The quotes keep a path with spaces in one shell
  // argument.
  std::string Cmd = std::string("nm -D --defined-only --demangle=none '") +
                    VGLC_LIBRARY_PATH + "'";
  FILE *P = popen(Cmd.c_str(), "r");
  if (!P)
    return Names;
  char Line[4096];
  while (fgets(Line, sizeof(Line), P)) {
    std::string L(Line);
    // A line end left on the name would make every comparison fail.
    while (!L.empty() && (L.back() == '\n' || L.back() == '\r'))
      L.pop_back();
    // The name follows the last space: "0000000000001000 T LoadVCC" gives "LoadVCC".
    size_t Sp = L.rfind(' ');
    if (Sp != std::string::npos)
      Names.insert(L.substr(Sp + 1));
  }
  pclose(P);
  return Names;
}

} // namespace

// In _Z24VGLCCompilerVersionCheckjj, 24 is the length of the name and jj stands for two unsigned
// int parameters. Changing a parameter type therefore shows up twice, as one name missing and one
// unexpected. Each row of the atom table adds its own name with "_string" appended.
TEST(ExportedSymbols, OnlyTheInterface) {
  // Mangled names carry the parameter types the driver links against.
  const std::set<std::string> Expected = {
      "_Z22VGLCGetCompilerVersionRjS_",
      "_Z24VGLCCompilerVersionCheckjj",
      "_Z17VGLCCreateContextP21VGLC_CLIENT_INTERFACE",
      "_Z18VGLCDestroyContextPv",
      "_Z26VGLCParseLLVMCompileOptionPviPPc",
      "_Z21VGLCCompileToIRShaderPvP14VGLC_SRCSHADERP23VGLC_COMPILETOIR_RESULT",
      "_Z15VGLCLinkProgramPvjPP23VGLC_SRCSHADER_IRSHADERP21VGLC_LINKPROGRAM_"
      "DATAP23VGLC_LINKPROGRAM_RESULT",
      "_Z15VGLCPatchShaderPvP22VGLC_PATCHSHADER_INPUTP23VGLC_PATCHSHADER_RESULT",
      "_Z21VGLCLoadProgramBinaryPvS_jP23VGLC_LINKPROGRAM_RESULT",
      "_Z20VGLCLoadShaderBinaryPvS_jS_jP23VGLC_COMPILETOIR_RESULT",
      "_Z19VGLCValidateProgramPvjPPK23VGLC_LINKPROGRAM_RESULTP27VGLC_"
      "VALIDATEPROGRAM_RESULT",
      "_Z23VGLCDisassembleHwShaderPviS_jjPFvS_PKcE",
      "_Z22freeVGLCGLSLSymbolDataPK18VGLC_METADATA_FREERK20VGLC_GLSL_SYMBOLDATA",
      "_Z23freeVGLCHwShaderHandlesPK18VGLC_METADATA_FREEPK40VCC_METADATA_"
      "ORVANE_NAMED_SHADER_HANDLES",
      "_Z24freeVGLCMetaDataHwShaderPK18VGLC_METADATA_FREEPK22VGLC_METADATA_"
      "HWSHADER",
      "_Z31freeVGLCMetaDataPatchedHwShaderPK18VGLC_METADATA_FREEPK28VCC_"
      "METADATA_PATCHEDHWSHADER",
      "_Z24freeVGLCMetaDataIRShaderPK18VGLC_METADATA_FREEPK22VGLC_METADATA_"
      "IRSHADER",
      "_Z18freeVGLCLinkResultPK18VGLC_METADATA_FREER23VGLC_LINKPROGRAM_RESULT",
      "_Z23freeVGLCMetaDataInfoLogPK18VGLC_METADATA_FREEPK28VCC_METADATA_"
      "ORVANE_INFO_LOG",
      "_Z23VGLCResolveClientHandlej",
      // The second entry point.
      "LoadVCC",
      "_ZN12VGPUCompiler11contextLockE",
      "symbolTypeStr",
      "symbolPrecisonStr",
      // The scanners' exported globals.
      "yy3in", "yy3out", "yy3text", "yy3leng",
      "yy2in", "yy2out", "yy2text", "yy2leng",
  // The preprocessor's operator and atom text records.
#define CPP_ATOM_RECORD(NAME, TEXT) #NAME "_string",
#include "gl_parser/Preprocessor/AtomTable.def"
#undef CPP_ATOM_RECORD
  };
  std::set<std::string> Actual = definedDynamicSymbols();
  // Stops here with one clear message instead of reporting every expected name as missing.
  ASSERT_FALSE(Actual.empty()) << "nm found no symbols in " << VGLC_LIBRARY_PATH;
  for (const std::string &Name : Expected)
    EXPECT_TRUE(Actual.count(Name)) << "not exported: " << Name;
  // The reverse direction catches a symbol that becomes visible by accident; a deliberate new
  // export has to be added to the list above.
  for (const std::string &Name : Actual)
    EXPECT_TRUE(Expected.count(Name)) << "exported but not interface: " << Name;
}
