// A tiny driver of the installed compiler: it creates a context, compiles a
// vertex and a fragment shader, links them and reads each hardware shader's
// code and records through the names the installed headers document, then
// hands one GPU object to the second entry point's metadata tool. Exit code
// 0 on success.
#include <vglc/vcc.h>
#include <vglc/vcc_layouts.h>
#include <vglc/vcc_stats.h>
#include <vglc/vglc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void *allocKind(void *, uint32_t, uint32_t Size, uint32_t *) {
  return std::calloc(1, Size ? Size : 1);
}
void *alloc(void *, uint32_t Size) { return std::calloc(1, Size ? Size : 1); }
void freeBlock(void *, void *Block) { std::free(Block); }
void release(void *, uint32_t, void *Block) { std::free(Block); }
void print(void *, const char *Text) { std::fputs(Text, stdout); }
// The device's limits a two-stage program needs, by their query names;
// every other query is answered with zeros.
int query(void *, uint32_t Id, VGLC_QUERY_RECORD *Record) {
  static const struct {
    uint32_t Id, Value;
  } Limits[] = {
      {VGLC_QUERY_MAX_VERTEX_ATTRIBS, 16},
      {VGLC_QUERY_MAX_VERTEX_UNIFORM_VECTORS, 256},
      {VGLC_QUERY_MAX_VARYING_VECTORS, 16},
      {VGLC_QUERY_MAX_FRAGMENT_UNIFORM_VECTORS, 256},
      {VGLC_QUERY_MAX_DRAW_BUFFERS, 8},
      {VGLC_QUERY_MAX_VERTEX_OUTPUT_VECTORS, 16},
      {VGLC_QUERY_MAX_FRAGMENT_INPUT_VECTORS, 16},
  };
  Record->value[0] = Record->value[1] = Record->value[2] = 0;
  for (const auto &L : Limits)
    if (L.Id == Id)
      Record->value[0] = L.Value;
  return 0;
}
void unused() {}

uint32_t word(const unsigned char *P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 |
         uint32_t(P[3]) << 24;
}

VGLC_METADATA_IRSHADER *compile(void *Context, uint32_t Stage,
                                const char *Source) {
  VGLC_SRCSHADER Request{};
  Request.stage = Stage;
  Request.source = Source;
  Request.sourceSize = static_cast<uint32_t>(std::strlen(Source));
  VGLC_COMPILETOIR_RESULT Result{};
  unsigned Code = VGLCCompileToIRShader(Context, &Request, &Result);
  VGLC_METADATA_FREE All{VGLC_FREE_ALL, release, nullptr};
  freeVGLCMetaDataInfoLog(&All, Result.infoLog);
  if (Code != 0 || !Result.irShader || Result.irShader->binarySize == 0)
    return nullptr;
  return Result.irShader;
}

// The symbol kind of the exported name table called Name.
uint32_t kindNamed(const char *Name) {
  for (uint32_t K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    if (std::strcmp(symbolTypeStr[K], Name) == 0)
      return K;
  return VGLC_NUM_SYMBOL_KINDS;
}

// Reads the GPU objects (section type 2) of a program binary by its
// documented layout: their count, and the first in First.
int objectsOf(const VGLC_LINKPROGRAM_RESULT &R, std::string &First) {
  const auto *B = static_cast<const unsigned char *>(R.programBinary);
  uint32_t Size = R.programBinarySize;
  if (!B || Size < 80 || word(B) != 0xB10BCACEu)
    return -1;
  uint32_t Count = word(B + 8), Table = word(B + 12);
  if (Table > Size || Count > (Size - Table) / 32)
    return -1;
  int Objects = 0;
  for (uint32_t I = 0; I < Count; ++I) {
    const unsigned char *S = B + Table + 32 * I;
    uint32_t Offset = word(S + 4), Bytes = word(S + 8);
    if (word(S) != 2)
      continue;
    if (Offset > Size || Bytes > Size - Offset || Bytes < 48)
      return -1;
    // Word 2 of the object header: the shader type (0 VS ... 5 DS).
    if (word(B + Offset + 8) > 5)
      return -1;
    if (Objects++ == 0)
      First.assign(reinterpret_cast<const char *>(B + Offset), Bytes);
  }
  return Objects;
}

std::string Delivered;
void collect(uintptr_t, const char *Text) { Delivered += Text; }

// The second entry point: its table, a context made and destroyed, and the
// metadata tool's listing of one GPU object.
int useSecondEntry(const std::string &Object) {
  VCCFunctionTable Table{};
  Table.size = sizeof Table;
  Table.interfaceVersion = VCC_INTERFACE_VERSION;
  if (LoadVCC(&Table) != VCC_STATUS_OK || !Table.createContext ||
      !Table.destroyContext || !Table.metadataUtility)
    return 20;
  TagValuePair Inputs[] = {
      {VCC_TAG_DEBUG_STRING_CALLBACK, reinterpret_cast<uintptr_t>(&collect)}};
  TagValueList List{Inputs, 1};
  VCCContext *Context = nullptr;
  if (Table.createContext(&List, &Context) & 1 || !Context)
    return 21;
  if (Table.destroyContext(Context, nullptr) & 1)
    return 22;
  VCCObjectRecord In{Object.data(), uint32_t(Object.size())};
  TagValuePair Arguments[] = {
      {VCC_TOOL_TAG_DEBUG_STRING_CALLBACK,
       reinterpret_cast<uintptr_t>(&collect)},
      {VCC_TOOL_TAG_OBJECT, reinterpret_cast<uintptr_t>(&In)},
      {VCC_TOOL_TAG_LISTING, 1}};
  TagValueList Tool{Arguments, 3};
  Delivered.clear();
  if (Table.metadataUtility(&Tool) & 1 ||
      Delivered.find("[") == std::string::npos)
    return 23;
  return 0;
}

// The generated tables of the package: every stage layout ends and holds
// a record or a part; every named statistics field lies inside the record.
int checkGeneratedTables() {
  for (const VCCMetadataDescriptor *L : VCC_HWSHADER_STAGE_LAYOUTS) {
    unsigned N = 0;
    while (L[N].kind != VCCMetadataDescriptorKind::End)
      if (++N > 256)
        return 30;
    if (N == 0)
      return 31;
  }
  for (const VCCStatsColumn &C : VCC_STATS_COLUMNS)
    if (C.field >= VCC_STATS_FIELD_COUNT ||
        4 * C.field + 4 > VCC_STATS_RECORD_SIZE)
      return 32;
  return 0;
}

} // namespace

int main() {
  unsigned Major = 0, Minor = 0;
  VGLCGetCompilerVersion(Major, Minor);
  if (VGLCCompilerVersionCheck(Major, Minor) != 0)
    return 1;

  VGLC_CLIENT_INTERFACE Client{};
  Client.family = 2;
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

  VGLC_METADATA_IRSHADER *Vertex =
      compile(Context, VGLC_STAGE_VERTEX,
              "#version 300 es\n"
              "in vec4 position;\n"
              "out vec4 color;\n"
              "void main() { gl_Position = position; color = position; }\n");
  VGLC_METADATA_IRSHADER *Fragment =
      compile(Context, VGLC_STAGE_FRAGMENT,
              "#version 300 es\n"
              "precision mediump float;\n"
              "in vec4 color;\n"
              "out vec4 result;\n"
              "void main() { result = color; }\n");
  if (!Vertex || !Fragment)
    return 3;
  unsigned Size = Vertex->binarySize;

  VGLC_SRCSHADER_IRSHADER Stages[2] = {};
  Stages[0].irShader = Vertex;
  Stages[1].irShader = Fragment;
  VGLC_SRCSHADER_IRSHADER *List[2] = {&Stages[0], &Stages[1]};
  VGLC_LINKPROGRAM_DATA Data{};
  Data.flags = VGLC_LINK_PROGRAM_BINARY;
  VGLC_LINKPROGRAM_RESULT Linked{};
  unsigned Code = VGLCLinkProgram(Context, 2, List, &Data, &Linked);
  int Status = 0;
  std::string First;
  int Objects = Code == 0 ? objectsOf(Linked, First) : -1;
  uint32_t Output = kindNamed("Output");
  if (Code != 0)
    Status = 4;
  else if (Linked.word0 < 2 || Linked.word0 > 9)
    Status = 5;
  else if (Objects != int(Linked.word0))
    Status = 6;
  uint32_t Outputs = 0;
  for (uint32_t I = 0; Status == 0 && I < Linked.word0; ++I) {
    const VGLC_METADATA_HWSHADER *H = Linked.hwShaders[I];
    if (!H || !H->metadata || Output == VGLC_NUM_SYMBOL_KINDS)
      Status = 7;
    else if (H->symbols.active[Output] > H->symbols.allocated[Output] ||
             (H->symbols.active[Output] && !H->symbols.symbols[Output]))
      Status = 8;
    else
      Outputs += H->symbols.active[Output];
  }
  // "color" of the vertex stage and "result" of the fragment stage.
  if (Status == 0 && Outputs == 0)
    Status = 9;
  if (Status == 0)
    Status = useSecondEntry(First);
  if (Status == 0)
    Status = checkGeneratedTables();

  VGLC_METADATA_FREE All{VGLC_FREE_ALL, release, nullptr};
  freeVGLCLinkResult(&All, Linked);
  freeVGLCMetaDataIRShader(&All, Vertex);
  freeVGLCMetaDataIRShader(&All, Fragment);
  VGLCDestroyContext(Context);
  if (Status != 0) {
    std::printf("failed with %d: %u hardware shaders, %d GPU objects\n",
                Status, Linked.word0, Objects);
    return Status;
  }
  std::printf("vglc %u.%u: program linked (IR shader of %u bytes, %d GPU "
              "objects)\n",
              Major, Minor, Size, Objects);
  return 0;
}
