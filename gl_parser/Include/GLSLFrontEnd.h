//===- GLSLFrontEnd.h - The GLSL front end's entry points -------*- C++ -*-===//
//
// The GLSL compiler of the interface reaches the front end only through
// these functions: it refreshes the thread's built-in resources, creates a
// compile handle for the shader's stage, compiles the source strings on it
// once, and when the compiler object goes destroys the handle and releases
// the pool's spare pages. The compiler context builds the parser object (the
// built-in variable tables kept across compiles) with its own pool current.
//
// The handle is the stage's code generator; callers treat it as opaque.
//
//===----------------------------------------------------------------------===//
#ifndef GL_PARSER_INCLUDE_GLSLFRONTEND_H
#define GL_PARSER_INCLUDE_GLSLFRONTEND_H

#include <cstdint>

namespace vglc {
class ShaderRequest;
class DeviceInfo;
} // namespace vglc

struct VGLC_SRCSHADER;
class TInfoSink;
class TParserObject;
class TShHandle;

// Hands the context's resource-limit block and its extension-support words
// (either may be null) to the thread's built-in resource record.
void initBuiltInResources(const int32_t *Limits, const uint32_t *SupportWords);

// The handle of the request's stage for a shader of Version (the version of
// its first #version line, 0 when that line is malformed); null for a stage
// above 5. Writes the version index and the below-300 byte into Compiler.
// DefaultExtensionsOption tells that the GLSL support functions for
// foveated and variable-rate shading follow the source text.
TShHandle *createCompileHandle(const VGLC_SRCSHADER *Request, uint32_t Version,
                               vglc::ShaderRequest *Compiler,
                               bool DefaultExtensionsOption);

// Compiles Count NUL-terminated strings as one source. True on success; the
// diagnostics are in the handle's info sink. Count 0 succeeds at once.
bool compileShader(TShHandle *Handle, const char *const *Strings,
                   vglc::DeviceInfo *Device, int Count,
                   vglc::ShaderRequest *Compiler);

// Destroys a handle of createCompileHandle (null is allowed).
void destroyCompileHandle(TShHandle *Handle);

// Frees the spare pages of the thread's current pool; returns 1.
int releaseFreePoolPages();

// The same entry points under the names the compiler interface uses.
inline TShHandle *createGLSLCompilerDriver(const VGLC_SRCSHADER *Request,
                                           uint32_t Version,
                                           vglc::ShaderRequest *Compiler,
                                           bool FoveationSupport) {
  return createCompileHandle(Request, Version, Compiler, FoveationSupport);
}
inline bool compileGLSLSource(TShHandle *Driver, const char *const *Strings,
                              vglc::DeviceInfo *Device, int Count,
                              vglc::ShaderRequest *Compiler) {
  return compileShader(Driver, Strings, Device, Count, Compiler);
}
inline void destroyGLSLCompilerDriver(TShHandle *Driver) {
  destroyCompileHandle(Driver);
}
inline int releaseThreadPoolPages() { return releaseFreePoolPages(); }

// The parser object of a compiler context: build it with the context's own
// pool current, destroy it before that pool goes.
TParserObject *createParserObject();
void destroyParserObject(TParserObject *Parser);

// Per-thread services the interface also uses (declared with their owners:
// PoolAlloc.h, ThreadInfoSink.h, Initialize.h).
void createThreadPool();
void destroyThreadPool();
TInfoSink &getThreadInfoSink();
int setBuiltInResources(const int32_t *Limits, const uint32_t *SupportWords);

#endif // GL_PARSER_INCLUDE_GLSLFRONTEND_H
