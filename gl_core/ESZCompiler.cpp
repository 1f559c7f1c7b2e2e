//===- ESZCompiler.cpp - The GLSL ES compiler ----------------------------===//
//
// The parse step of a GLSL ES shader: version scan, built-in resources, the
// front-end driver, and the foveation support functions appended for shaders
// that use foveated or simulated variable-rate shading.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_core/ESZCompiler.h"

#include "gl_core/Context.h"
#include "gl_core/ParseStatsScope.h"
#include "gl_core/PassTimingScope.h"
#include "gl_core/Utils.h"
#include "gl_core/irgen/LLVMIRGen.h"
#include "gl_core/irgen/SymbolManager.h"
#include "gl_parser/Include/GLSLFrontEnd.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/VGPU/VGPUContextState.h"

#include <atomic>
#include <cstring>
#include <string>

using namespace vglc;

// The shading-rate shape of a fragment comes from its distance to the focal
// point, taken at the centre of its quad; the barycentrics and the outputs of
// a fragment are moved by their screen-space derivatives to where the shape's
// shared value is taken. Pixel centres are in pixels.
const char *const vglc::FoveationFragmentSupportText = R"(
#line 100
const highp vec2 shape[8] = vec2[8](vec2(1.0, 1.0), vec2(2.0, 1.0),
                                    vec2(2.0, 2.0), vec2(4.0, 2.0),
                                    vec2(4.0, 4.0), vec2(8.0, 4.0),
                                    vec2(8.0, 8.0), vec2(16.0, 8.0));

highp vec2 get_offset_in_quad(highp vec2 pix_center)
{
    return vec2(ivec2(pix_center) & 1);
}

highp vec2 get_offset_in_shape(highp vec2 frag_shape, highp vec2 pix_center)
{
    return vec2(ivec2(pix_center / frag_shape) & 1);
}

highp vec2 get_vrs_shape(highp vec2 pix_center)
{
    highp float g = gl_GranularityEXTVXT;
    highp vec2 quad_center = floor(pix_center / g) * g + 0.5 * g;
    highp vec4 pos = interpolateAtOffset(gl_VRSPosition, quad_center - pix_center);
    highp vec3 v = pos.xyz / pos.w;
    highp float d = clamp(dot(v, v), 1.0, max(gl_MaxLengthSquareEXTVXT, 1.0));
    int level = clamp(int(log2(d) + 0.5), 0, 7);
    return shape[level];
}

highp vec2 calc_interp_offset(highp vec2 frag_shape, highp vec2 pix_center)
{
    highp vec2 s2 = 2.0 * frag_shape;
    return floor(pix_center / s2) * s2 + 0.5 * frag_shape +
           frag_shape * get_offset_in_quad(pix_center) - pix_center;
}

highp vec2 calc_new_ij(highp vec2 interp_offset, highp float old_rhw,
                       highp int isPerspectiveIJ, highp vec2 old_ij)
{
    bool persp = isPerspectiveIJ != 0;
    highp vec2 ij = persp ? old_ij * old_rhw : old_ij;
    highp vec2 new_ij = ij + interp_offset.x * dFdx(ij) + interp_offset.y * dFdy(ij);
    highp float rhw = old_rhw + interp_offset.x * dFdx(old_rhw) +
                      interp_offset.y * dFdy(old_rhw);
    return persp ? new_ij / rhw : new_ij;
}

mediump float reorder_output_mediump_f(highp vec2 frag_shape, highp vec2 pix_center, mediump float v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    mediump float c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

highp float reorder_output_highp_f(highp vec2 frag_shape, highp vec2 pix_center, highp float v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    highp float c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

mediump vec2 reorder_output_mediump_v2(highp vec2 frag_shape, highp vec2 pix_center, mediump vec2 v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    mediump vec2 c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

highp vec2 reorder_output_highp_v2(highp vec2 frag_shape, highp vec2 pix_center, highp vec2 v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    highp vec2 c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

mediump vec3 reorder_output_mediump_v3(highp vec2 frag_shape, highp vec2 pix_center, mediump vec3 v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    mediump vec3 c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

highp vec3 reorder_output_highp_v3(highp vec2 frag_shape, highp vec2 pix_center, highp vec3 v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    highp vec3 c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

mediump vec4 reorder_output_mediump_v4(highp vec2 frag_shape, highp vec2 pix_center, mediump vec4 v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    mediump vec4 c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}

highp vec4 reorder_output_highp_v4(highp vec2 frag_shape, highp vec2 pix_center, highp vec4 v)
{
    highp vec2 diff = get_offset_in_shape(frag_shape, pix_center) - get_offset_in_quad(pix_center);
    highp vec4 c = v + diff.x * dFdx(v);
    c = c + diff.y * dFdy(c);
    return c;
}
)";

const char *const vglc::FoveationVertexSupportText = R"(
#line 100
void setupVRSPosition()
{
    highp vec2 ndc = gl_Position.xy / gl_Position.w;
    gl_VRSPosition = vec4((ndc - gl_FocalPointEXTVXT) * gl_ScaleFactorEXTVXT,
                          0.0, 1.0) * gl_Position.w;
}
)";

namespace {
std::atomic<bool> GLSLIRGeneration{true};
} // namespace

void vglc::setGLSLIRGeneration(bool Enable) { GLSLIRGeneration = Enable; }
bool vglc::isGLSLIRGenerationEnabled() { return GLSLIRGeneration; }

ESZCompiler::ESZCompiler(unsigned Stage, const VGLC_SHADER_OPTIONS *Options,
                         Context *Ctx, llvm::LLVMContext *LLVMCtx,
                         TInfoSink *InfoSink)
    : Compiler(Stage, Options, Ctx, LLVMCtx, InfoSink) {}

ESZCompiler::~ESZCompiler() {
  if (FrontEnd) {
    destroyGLSLCompilerDriver(FrontEnd);
    releaseThreadPoolPages();
  }
}

bool ESZCompiler::needsFoveationSupport(uint32_t Version, const char *Source,
                                        const ShaderOptions &Options) {
  if (Version < 300)
    return false;
  return Options.simulateVariableRateShading() ||
         (Source && std::strstr(Source, "GL_EXT_framebuffer_foveated"));
}

const char *ESZCompiler::getFoveationSupportText(unsigned Stage) {
  switch (Stage) {
  case VGLC_STAGE_FRAGMENT:
    return FoveationFragmentSupportText;
  case VGLC_STAGE_VERTEX:
    return FoveationVertexSupportText;
  default:
    return "";
  }
}

unsigned ESZCompiler::parse(VGLC_SRCSHADER *Request, bool) {
  NamedTimerRegion Overhead(LLVMCtx, "VGLC parse overhead");
  ShaderOptions Opts(Options);
  // A shader kept as its syntax tree gets no IR generator: the front end
  // leaves the serialised tree in the client buffer and the request exports
  // that.
  if (!Opts.enableASTBlobCaching() && isGLSLIRGenerationEnabled())
    setIRGenerator(new LLVMIRGen(this, Stage,
                                 moduleNameFromControl(Opts.control()).c_str(),
                                 !Opts.forceVariables()));
  ParseStatsScope Stats(*this);

  initBuiltInResources(Ctx->getLimits(), Ctx->getSettings());
  const char *Source = static_cast<const char *>(Request->source);
  uint32_t Version = getGLSLVersionDirective(Source);
  bool Support = needsFoveationSupport(Version, Source, Opts);

  FrontEnd = createGLSLCompilerDriver(Request, Version, this, Support);
  if (!FrontEnd) {
    Stats.addElapsed();
    return 2;
  }
  Overhead.stop();

  std::string Extended;
  const char *Text = Source ? Source : "";
  if (Support) {
    Extended = Text;
    Extended += getFoveationSupportText(Stage);
    Text = Extended.c_str();
  }
  if (!compileGLSLSource(FrontEnd, &Text, getDevice(), 1, this)) {
    Stats.addElapsed();
    return 2;
  }
  // A shader kept as its syntax tree is timed when it is compiled from it.
  if (!Opts.enableASTBlobCaching()) {
    if (IRGen) {
      NamedTimerRegion Finish(LLVMCtx, "VGLC parse overhead");
      finishModule(IRGen->takeModule());
    }
    Stats.addElapsed();
  }
  return 0;
}

bool ESZCompiler::releaseRequestPool() {
  // The syntax tree, the front end's types and symbols and its pool strings
  // are read only while the module is generated; the export reads the IR
  // generator's symbols, whose dimension lists are the only pool memory they
  // point to.
  if (!IRGen || !IRGen->symbolManager)
    return false;
  IRGen->symbolManager->detachFromRequestPool();
  return true;
}

void ESZCompiler::getSymbolCounts(uint32_t Counts[VGLC_NUM_SYMBOL_KINDS]) {
  // The front end exports its symbols through the IR generator's lists; a
  // compile without one has none to count.
  SymbolManager *Symbols = IRGen ? IRGen->symbolManager : nullptr;
  for (unsigned K = 0; K < VGLC_NUM_SYMBOL_KINDS; ++K)
    Counts[K] = Symbols ? uint32_t(Symbols->getSymbolList(K).size()) : 0;
}
