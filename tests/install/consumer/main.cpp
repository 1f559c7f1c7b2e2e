// A tiny driver of the installed compiler: it creates a context, compiles
// one shader and releases what it was given. Exit code 0 on success.
#include <vglc/vglc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void *allocKind(void *, uint32_t, uint32_t Size, uint32_t *) {
  return std::calloc(1, Size ? Size : 1);
}
void *alloc(void *, uint32_t Size) { return std::calloc(1, Size ? Size : 1); }
void freeBlock(void *, void *Block) { std::free(Block); }
void release(void *, uint32_t, void *Block) { std::free(Block); }
void print(void *, const char *Text) { std::fputs(Text, stdout); }
// Every device query is answered with zeros: the compiler's defaults.
int query(void *, uint32_t, VGLC_QUERY_RECORD *) { return 0; }
void unused() {}

} // namespace

int main() {
  unsigned Major = 0, Minor = 0;
  VGLCGetCompilerVersion(Major, Minor);
  if (VGLCCompilerVersionCheck(Major, Minor) != 0)
    return 1;

  VGLC_CLIENT_INTERFACE Client{};
  Client.family = 3;
  Client.chipId = 0x05050100;
  Client.allocKind = allocKind;
  Client.alloc = alloc;
  Client.free = freeBlock;
  Client.print = print;
  Client.query = query;
  Client.callback7 = Client.callback8 = Client.callback9 = unused;
  Client.callback11 = Client.callback12 = unused;
  void *Context = VGLCCreateContext(&Client);
  if (!Context)
    return 2;

  const char *Source = "#version 300 es\n"
                       "in vec4 position;\n"
                       "void main() { gl_Position = position; }\n";
  VGLC_SRCSHADER Request{};
  Request.stage = VGLC_STAGE_VERTEX;
  Request.source = Source;
  Request.sourceSize = static_cast<uint32_t>(std::strlen(Source));
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = VGLCCompileToIRShader(Context, &Request, &Result);
  unsigned Size = Result.irShader ? Result.irShader->binarySize : 0;

  VGLC_METADATA_FREE All{VGLC_FREE_ALL, release, nullptr};
  freeVGLCMetaDataIRShader(&All, Result.irShader);
  freeVGLCMetaDataInfoLog(&All, Result.infoLog);
  VGLCDestroyContext(Context);
  if (Code != 0 || Size == 0)
    return 3;
  std::printf("vglc %u.%u: vertex shader compiled (IR shader of %u bytes)\n",
              Major, Minor, Size);
  return 0;
}
