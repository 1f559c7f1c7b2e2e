//===- CompileClient.cpp - vglcc's client of the compiler ----------------===//
//
// Blocks of every kind come from the C heap, so one release callback serves
// them all.
//
//===----------------------------------------------------------------------===//
#include "CompileClient.h"
#include "IRShaderBitcode.h"
#include "ProgramObjects.h"

#include "DeviceProfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vglc_tools {

namespace {

// A request for 0 bytes still gets a block, since malloc(0) may return null and look like a failed
// allocation.
void *allocKind(void *, uint32_t, uint32_t Size, uint32_t *) {
  return std::malloc(Size ? Size : 1);
}
void *allocPlain(void *, uint32_t Size) { return std::malloc(Size ? Size : 1); }
void freePlain(void *, void *Block) { std::free(Block); }
// Handed to the freeVGLC* helpers through VGLC_METADATA_FREE. It has to stay the counterpart of
// the malloc in allocKind and allocPlain.
void releaseBlock(void *, uint32_t, void *Block) { std::free(Block); }
int query(void *, uint32_t Id, VGLC_QUERY_RECORD *Record) {
  return answerTypicalDeviceQuery(Id, Record);
}
// Fills the interface's remaining callback slots, so a call through one of them does nothing
// instead of jumping through null.
void unused() {}

struct StageName {
  const char *Name;
  uint32_t Stage;
  const char *Label;
};
const StageName StageNames[] = {
    {"vert", VGLC_STAGE_VERTEX, "vertex"},
    {"tesc", VGLC_STAGE_TESS_CONTROL, "tessellation control"},
    {"tese", VGLC_STAGE_TESS_EVAL, "tessellation evaluation"},
    {"geom", VGLC_STAGE_GEOMETRY, "geometry"},
    {"frag", VGLC_STAGE_FRAGMENT, "fragment"},
    {"comp", VGLC_STAGE_COMPUTE, "compute"},
};

} // namespace

int stageFromName(const std::string &Name) {
  for (const StageName &S : StageNames)
    if (Name == S.Name)
      return int(S.Stage);
  return -1;
}

int stageFromPath(const std::string &Path) {
  size_t Dot = Path.rfind('.');
  size_t Slash = Path.rfind('/');
  // A dot before the last slash belongs to a directory: "a.vert/main" has no extension and gives
  // -1, while "a.b/c.frag" goes on with "frag".
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
    return -1;
  return stageFromName(Path.substr(Dot + 1));
}

const char *stageLabel(uint32_t Stage) {
  for (const StageName &S : StageNames)
    if (S.Stage == Stage)
      return S.Label;
  return "unknown";
}

void CompileClient::writePrinted(const std::string &Text, std::FILE *To) {
  std::fputs(Text.c_str(), To);
  // The empty test guards back(), which is undefined on an empty string; an empty print comes out
  // as a bare newline.
  if (Text.empty() || Text.back() != '\n')
    std::fputc('\n', To);
}

// Static so that it fits a C callback; the client comes back through Handle, which the constructor
// set to this. A print ends up in one of three places: with the taker, in Capture, or on standard
// output.
void CompileClient::print(void *Handle, const char *Text) {
  auto *Self = static_cast<CompileClient *>(Handle);
  // The taker is asked only while a capture is active. *Self->Take tests whether the std::function
  // holds a target, because calling an empty one would throw.
  if (Self && Self->Capture && Self->Take && *Self->Take &&
      (*Self->Take)(Text ? Text : ""))
    return;
  std::string S = Text ? Text : "";
  if (Self && Self->Capture)
    Self->Capture->push_back(std::move(S));
  else
    writePrinted(S);
}

CompileClient::CompileClient() : CompileClient(defaultDeviceChip()) {}

// The interface carries this as its handle, so the object must keep its address while the context
// lives; the header deletes copying. All slots are filled before the context is created from them.
CompileClient::CompileClient(const DeviceChip &Chip) {
  Interface.clientHandle = this;
  Interface.family = Chip.Family;
  Interface.chipId = Chip.ChipId;
  Interface.allocKind = allocKind;
  Interface.alloc = allocPlain;
  Interface.free = freePlain;
  Interface.print = print;
  Interface.query = query;
  Interface.callback7 = unused;
  Interface.callback8 = unused;
  Interface.callback9 = unused;
  Interface.callback11 = unused;
  Interface.callback12 = unused;
  Context = VGLCCreateContext(&Interface);
}

CompileClient::~CompileClient() {
  if (Context)
    VGLCDestroyContext(Context);
}

// Option word 0, bit 13: no implicit int-to-uint conversion. vglcc checks
// shaders as a strict GLSL ES compiler does.
constexpr uint32_t DisableImplicitConv = 1u << 13;

// Request only borrows: it points at Source's characters, at EntryPoint and at the member Control,
// so all of them must outlive its use. Requests with debug bits share the one Control, which the
// next fillRequest rewrites.
void CompileClient::fillRequest(VGLC_SRCSHADER &Request,
                                const std::string &Source, uint32_t Stage,
                                const char *EntryPoint) {
  Request = VGLC_SRCSHADER{};
  Request.stage = Stage;
  if (Source.size() >= 4) {
    uint32_t Magic;
    // Copied bytewise because string data need not be aligned for a uint32_t. The size check
    // before it keeps a source of under 4 bytes from being read past its end.
    std::memcpy(&Magic, Source.data(), sizeof(Magic));
    if (Magic == 0x07230203u || Magic == 0x03022307u) {
      Request.options.apiType = 1;
      Request.options.entryPoint = EntryPoint;
    }
  }
  // Set before the settings are applied, so a setting that clears this bit still has the last
  // word.
  Request.options.allVGLCOptions[0] |= DisableImplicitConv;
  Settings.apply(Request.options.allVGLCOptions);
  // Without debug bits the control pointer stays null from the reset above.
  if (Settings.DebugControl) {
    Control = VGLC_COMPILE_CONTROL{};
    Control.debugControl = Settings.DebugControl;
    Request.options.control = &Control;
  }
  Request.source = Source.c_str();
  Request.sourceSize = static_cast<uint32_t>(Source.size());
}

CompileOutcome CompileClient::compile(const std::string &Source,
                                      uint32_t Stage, const char *EntryPoint,
                                      bool WantBitcode) {
  CompileOutcome Out;
  VGLC_SRCSHADER Request;
  fillRequest(Request, Source, Stage, EntryPoint);
  VGLC_COMPILETOIR_RESULT Result{};
  // Capture points into the local outcome, so it must be null again before this returns; a later
  // print would otherwise write to a dead vector.
  Capture = &Out.Printed;
  Out.Code = VGLCCompileToIRShader(Context, &Request, &Result);
  Capture = nullptr;

  VGLC_METADATA_FREE Release{VGLC_FREE_ALL, releaseBlock, nullptr};
  if (Result.infoLog) {
    Out.InfoLog = VGLCInfoLogText(Result.infoLog);
    freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
  }
  if (Result.irShader) {
    Out.HasIRShader = true;
    Out.IRShaderSize = Result.irShader->binarySize;
    // Has to run before the IR shader is released, as it reads the shader's own binary.
    if (WantBitcode)
      findBitcodeSection(Result.irShader->binary, Result.irShader->binarySize,
                         Out.Bitcode);
    freeVGLCMetaDataIRShader(&Release, Result.irShader);
  }
  return Out;
}

CompileClient::LinkOutcome
CompileClient::link(const std::vector<std::string> &Sources,
                    const std::vector<uint32_t> &Stages,
                    const char *EntryPoint, bool WithOutputs) {
  LinkRequest R;
  R.StageModules = R.ProgramBinary = WithOutputs;
  return link(Sources, Stages, EntryPoint, R);
}

unsigned CompileClient::disassemble(int32_t Family, const void *Code,
                                    uint32_t Size,
                                    std::vector<std::string> &Lines) {
  Capture = &Lines;
  // The entry refuses a null shader: an empty one is listed from a dummy.
  static const uint32_t Empty[2] = {0, 0};
  // A null Code is meant to come with Size 0, since Size is passed on unchanged and the dummy
  // holds just 8 bytes.
  unsigned Result = VGLCDisassembleHwShader(Context, Family,
                                           const_cast<void *>(Code ? Code : Empty),
                                           Size, 0xFFFFFFFFu, print);
  Capture = nullptr;
  return Result;
}

CompileClient::LinkOutcome
CompileClient::link(const std::vector<std::string> &Sources,
                    const std::vector<uint32_t> &Stages,
                    const char *EntryPoint, const LinkRequest &Req) {
  LinkOutcome Out;
  VGLC_METADATA_FREE Release{VGLC_FREE_ALL, releaseBlock, nullptr};
  // Sized once and not resized afterwards, so the element pointers gathered for the link stay
  // valid.
  std::vector<VGLC_SRCSHADER_IRSHADER> Shaders(Sources.size());
  bool AllCompiled = true;
  for (size_t I = 0; I < Sources.size(); ++I) {
    CompileOutcome C;
    VGLC_SRCSHADER Request;
    fillRequest(Request, Sources[I], Stages[I], EntryPoint);
    VGLC_COMPILETOIR_RESULT Result{};
    Capture = &C.Printed;
    C.Code = VGLCCompileToIRShader(Context, &Request, &Result);
    Capture = nullptr;
    if (Result.infoLog) {
      C.InfoLog = VGLCInfoLogText(Result.infoLog);
      freeVGLCMetaDataInfoLog(&Release, Result.infoLog);
    }
    if (Result.irShader) {
      C.HasIRShader = true;
      C.IRShaderSize = Result.irShader->binarySize;
    }
    // The link sees the options the compile used. The dump bits below go into this copy after the
    // compile has run, so they affect the link alone.
    Shaders[I].options = Request.options;
    if (Req.StageModules)
      Shaders[I].options.dumpShaderOptions |= VGLC_DUMP_IR;
    if (Req.HardwareShaderDumps)
      Shaders[I].options.dumpShaderOptions |= VGLC_DUMP_HW_SHADERS;
    Shaders[I].irShader = Result.irShader;
    // One failure rules out the link, but the loop goes on so that every source gets its outcome.
    // Codes 0, 5, 7 leave Out.Code at 5; a compile that returns 0 without an IR shader leaves the
    // initial 1.
    if (C.Code != 0 || !Result.irShader) {
      AllCompiled = false;
      if (Out.Code == 1 && C.Code != 0)
        Out.Code = C.Code;
    }
    Out.Compiles.push_back(std::move(C));
  }
  if (AllCompiled) {
    std::vector<VGLC_SRCSHADER_IRSHADER *> List;
    for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
      List.push_back(&S);
    VGLC_LINKPROGRAM_DATA Data{};
    if (Req.ProgramBinary)
      Data.flags |= VGLC_LINK_PROGRAM_BINARY;
    if (Req.Separable)
      Data.flags |= VGLC_LINK_SSO;
    VGLC_LINKPROGRAM_RESULT Result{};
    Capture = &Out.Printed;
    // Req.TakePrint is borrowed by address, so Take is cleared along with Capture once the call
    // returns.
    Take = &Req.TakePrint;
    Out.Code = VGLCLinkProgram(Context, unsigned(List.size()), List.data(),
                               &Data, &Result);
    Capture = nullptr;
    Take = nullptr;
    Out.Linked = true;
    Out.HardwareShaders = Result.word0;
    if (Result.infoLog)
      Out.InfoLog = VGLCInfoLogText(Result.infoLog);
    // Runs only for a successful link and reads no more than 9 entries of hwShaders. A null entry
    // still adds a placeholder to each of the three vectors, so one index means the same hardware
    // shader in all of them.
    for (uint32_t I = 0; Out.Code == 0 && I < Result.word0 && I < 9; ++I) {
      const VGLC_METADATA_HWSHADER *H = Result.hwShaders[I];
      Out.ShaderTypes.push_back(H ? hwShaderType(H->metadata) : 0xFFFFFFFFu);
      Out.ShaderStats.push_back(H ? hwShaderStatsText(H->metadata) : "");
      std::string Block;
      if (H && H->metadata) {
        uint32_t Size = 0;
        // The block states its own size in the 4 bytes at offset 4, and that many bytes are copied
        // from its start, header included.
        std::memcpy(&Size, reinterpret_cast<const char *>(H->metadata) + 4, 4);
        Block.assign(reinterpret_cast<const char *>(H->metadata), Size);
      }
      Out.Metadata.push_back(std::move(Block));
    }
    if (Result.programBinary && Result.programBinarySize)
      Out.ProgramBinary.assign(static_cast<const char *>(Result.programBinary),
                               Result.programBinarySize);
    // Validation gets a pointer to Result, so it must come before freeVGLCLinkResult. Its verdict
    // goes to ValidateCode and leaves the link's Code untouched.
    if (Req.Separable && Out.Code == 0) {
      const VGLC_LINKPROGRAM_RESULT *Programs[1] = {&Result};
      VGLC_VALIDATEPROGRAM_RESULT V{};
      Capture = &Out.Printed;
      Take = &Req.TakePrint;
      Out.ValidateCode = VGLCValidateProgram(Context, 1, Programs, &V);
      Capture = nullptr;
      Take = nullptr;
      Out.Validated = true;
      if (V.infoLog) {
        Out.ValidateLog = VGLCInfoLogText(V.infoLog);
        freeVGLCMetaDataInfoLog(&Release, V.infoLog);
      }
    }
    freeVGLCLinkResult(&Release, Result);
  }
  // The link reads the IR shaders, so they are released only here. This also runs when the link
  // was skipped, freeing those of the sources that did compile.
  for (VGLC_SRCSHADER_IRSHADER &S : Shaders)
    if (S.irShader)
      freeVGLCMetaDataIRShader(&Release, S.irShader);
  return Out;
}

} // namespace vglc_tools
