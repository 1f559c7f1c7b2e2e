//===- LinkFixture.h - Programs and symbol records for link tests -*- C++ -*-===//
//
// LinkSession compiles the stages of a program through the exported
// interface on its own context and links them, releasing every record it
// was handed. makeRecord builds a symbol record for the routines that read
// records only.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_TESTS_LINKFIXTURE_H
#define VGLC_TESTS_LINKFIXTURE_H

#include "ReleaseCompileResult.h"
#include "TestClient.h"
#include "vglc/vglc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vglc_test {

// Option word 0, bit 13: strict GLSL ES conversions.
constexpr uint32_t StrictConversions = 1u << 13;

struct LinkOutcome {
  unsigned Code = ~0u;
  std::string Log;
  uint32_t ShaderCount = 0;
};

class LinkSession {
public:
  explicit LinkSession(uint32_t ChipId = 0x05050100, int32_t Family = 2)
      : Client(ChipId, Family) {
    Client.answerAsTypicalDevice();
    Ctx = VGLCCreateContext(&Client.interface());
    EXPECT_NE(Ctx, nullptr);
  }
  ~LinkSession() {
    clearStages();
    if (Ctx)
      VGLCDestroyContext(Ctx);
  }
  // Releases the compiled stages; the context stays for the next program.
  void clearStages() {
    for (const VGLC_COMPILETOIR_RESULT &R : Results)
      releaseCompileResult(Client, R);
    Results.clear();
    Shaders.clear();
    Texts.clear();
  }
  LinkSession(const LinkSession &) = delete;
  LinkSession &operator=(const LinkSession &) = delete;

  // Compiles one stage of the program; false (with a test failure) when the
  // compile is refused.
  bool add(uint32_t Stage, const std::string &Text, uint32_t DumpOptions = 0) {
    Texts.push_back(Text);
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.options.allVGLCOptions[0] |= StrictConversions;
    Request.source = Texts.back().c_str();
    Request.sourceSize = uint32_t(Texts.back().size() + 1);
    VGLC_COMPILETOIR_RESULT Result{};
    unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
    Results.push_back(Result);
    EXPECT_EQ(Code, 0u) << (Result.infoLog ? VGLCInfoLogText(Result.infoLog)
                                           : "")
                        << "\n" << Text;
    if (Code != 0 || !Result.irShader)
      return false;
    VGLC_SRCSHADER_IRSHADER S{};
    S.options = Request.options;
    S.options.dumpShaderOptions = DumpOptions;
    S.irShader = Result.irShader;
    Shaders.push_back(S);
    return true;
  }

  // Compiles one SPIR-V stage (apiType 1) with Options; false (with a test
  // failure) when the compile is refused.
  bool addSpirv(uint32_t Stage, const std::vector<uint32_t> &Words,
                VGLC_SHADER_OPTIONS Options = {}) {
    Texts.emplace_back(reinterpret_cast<const char *>(Words.data()),
                       Words.size() * 4);
    VGLC_SRCSHADER Request{};
    Request.stage = Stage;
    Request.options = Options;
    Request.options.apiType = 1;
    if (!Request.options.entryPoint)
      Request.options.entryPoint = "main";
    Request.source = Texts.back().data();
    Request.sourceSize = uint32_t(Texts.back().size());
    VGLC_COMPILETOIR_RESULT Result{};
    unsigned Code = VGLCCompileToIRShader(Ctx, &Request, &Result);
    Results.push_back(Result);
    EXPECT_EQ(Code, 0u) << (Result.infoLog ? VGLCInfoLogText(Result.infoLog)
                                           : "");
    if (Code != 0 || !Result.irShader)
      return false;
    VGLC_SRCSHADER_IRSHADER S{};
    S.options = Request.options;
    S.irShader = Result.irShader;
    Shaders.push_back(S);
    return true;
  }

  LinkOutcome link(VGLC_LINKPROGRAM_DATA Data = {}) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_RESULT Result{};
    LinkOutcome Out;
    Out.Code = VGLCLinkProgram(Ctx, unsigned(List.size()), List.data(), &Data,
                               &Result);
    if (Result.infoLog)
      Out.Log = VGLCInfoLogText(Result.infoLog);
    Out.ShaderCount = Result.word0;
    if (Inspect)
      Inspect(Result);
    VGLC_METADATA_FREE All = Client.releaseRecord(VGLC_FREE_ALL);
    freeVGLCLinkResult(&All, Result);
    return Out;
  }

  std::vector<VGLC_SRCSHADER_IRSHADER> &shaders() { return Shaders; }

  // Called with each link's result before it is released.
  std::function<void(const VGLC_LINKPROGRAM_RESULT &)> Inspect;

  TestClient Client;
  void *Ctx = nullptr;

private:
  std::vector<std::string> Texts;
  std::vector<VGLC_COMPILETOIR_RESULT> Results;
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders;
};

// Compiles a vertex and a fragment stage on a fresh session and links them
// with the request flags Flags; Code stays ~0 when a stage does not compile.
inline LinkOutcome linkPair(const std::string &Vertex,
                            const std::string &Fragment, uint32_t Flags = 0) {
  LinkSession S;
  if (!S.add(VGLC_STAGE_VERTEX, Vertex) || !S.add(VGLC_STAGE_FRAGMENT, Fragment))
    return LinkOutcome{};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = Flags;
  return S.link(Data);
}

// Whether a link got past the program checks: it linked, or it ended with
// code 4 in the backend (a stage the backend does not finish yet) with no
// "Error: " line of the program checks.
inline bool reachesBackend(const LinkOutcome &L) {
  if (L.Code == 0)
    return true;
  return L.Code == 4 && !L.Log.empty() && L.Log.rfind("Error: ", 0) != 0 &&
         L.Log.find("\nError: ") == std::string::npos;
}

// An active record of basic type Type without location, binding or
// component.
inline VGLC_GLSL_SYMBOL makeRecord(const char *Name, uint32_t Type,
                                   uint32_t Flags = 1u << 14) {
  VGLC_GLSL_SYMBOL R{};
  R.name = const_cast<char *>(Name);
  R.flags = Flags;
  R.typeWord = Type << 8;
  R.binding = -1;
  R.location = 0xFFFF0000u;
  R.elementCount = 1;
  R.layoutWord = 0xF;
  return R;
}

inline void setRecordLocation(VGLC_GLSL_SYMBOL &R, uint32_t Location) {
  R.location = (R.location & 0xFFFF) | Location << 16;
}

} // namespace vglc_test

#endif // VGLC_TESTS_LINKFIXTURE_H
