//===- GrammarSamplerActions.cpp - Opaque type keyword actions ------------===//
//
// The sampler, texture, image, subpass and YUV keywords of both grammars.
// Each keyword may be refused outside Vulkan or outside the vertex and
// fragment stages of ESSL 1.00 and may need an extension; a refusal is
// reported and the keyword's type is built all the same, so the declaration
// that follows gets its own checks. The precision comes from one of four
// rules: uniforms forced to highp spare the fragment stage's 2D and cube
// samplers, and only combined samplers and images take a per-type default.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"

#include <iterator>

namespace {

enum OpaqueRule : uint8_t {
  O1,   // forced highp spares the fragment stage; per-type default
  O2,   // forced highp always applies; per-type default
  O3,   // as O1 without a declared precision
  O4,   // as O2 without a declared precision
  Plain // the default alone, no declared precision
};
constexpr bool F = false;
constexpr bool I = true;

struct OpaqueKeywordInfo {
  const char *spelling;
  uint32_t basicType;
  const char *vulkanReason; // null: open outside Vulkan
  const char *vulkanToken;
  int extensionRow; // -1: none
  const char *extensionToken;
  OpaqueRule rule;
  bool intDefault;
};

constexpr OpaqueKeywordInfo OpaqueKeywords[] = {
#define OPAQUE_KEYWORD(Name, Spelling, Basic, Reason, Token, Row, ExtToken,    \
                       Rule, Getter)                                           \
  {Spelling, Basic, Reason, Token, Row, ExtToken, Rule, Getter},
#include "gl_parser/Preprocessor/Grammar/OpaqueKeywords.def"
#undef OPAQUE_KEYWORD
};

// The texture keywords spelt like texture lookups of ESSL 1.00.
bool isEssl100FunctionName(llvm::StringRef Spelling) {
  return Spelling == "texture2D" || Spelling == "textureCube" ||
         Spelling == "texture3D";
}

constexpr int RowEglImageExternal = 2;
constexpr int RowEglImageExternalEssl3 = 25;

// The YUV memory layouts in the order they are tried; the sampler codes
// follow this order from 43, the texture codes from 83.
constexpr const char *ExternalLayouts[] = {"YUYV",      "UYVY", "NV21",
                                           "NV12Tiled", "YV12", "NV12"};
static_assert(EbtSamplerExternalOESNV12 - EbtSamplerExternalOESYUYV + 1 ==
                      std::size(ExternalLayouts) &&
                  EbtTextureExternalOESNV12 - EbtTextureExternalOESYUYV + 1 ==
                      std::size(ExternalLayouts),
              "one sampler and one texture code per layout");

} // namespace

void TGrammarActions::requireTypeExtension(TSourceLoc Line, int Row,
                                           const char *Token) {
  if (Row < 0)
    return;
  if (Essl100 && Row == RowEglImageExternalEssl3)
    Row = RowEglImageExternal;
  uint32_t First = Row < 32 ? 1u << Row : 0;
  uint32_t Second = Row < 32 ? 0 : 1u << (Row - 32);
  C.requireExtension(Line, First, Second, Token);
}

void TGrammarActions::setOpaquePrecision(TPublicType &Out, unsigned Rule,
                                         bool IntDefault) {
  uint32_t Default =
      IntDefault ? C.getDefaultIntPrecision() : C.getDefaultPrecision();
  Out.declaredPrecision = EbpUndefined;
  if (Rule == Plain) {
    Out.precision = static_cast<uint16_t>(Default);
    return;
  }
  bool SparesFragment = Rule == O1 || Rule == O3;
  bool Forced = C.highpUniforms && !(SparesFragment && C.stage == 1);
  Out.precision = static_cast<uint16_t>(Forced ? uint32_t(EbpHigh) : Default);
  // A void result (an unknown layout name) has no default of its own.
  if (Out.basicType == EbtVoid)
    return;
  if (Essl100)
    Out.declaredPrecision = static_cast<uint16_t>(C.getScopeDefaultPrecision());
  else if ((Rule == O1 || Rule == O2) && C.version >= 310)
    Out.declaredPrecision =
        static_cast<uint16_t>(C.getDefaultPrecisionForType(Out.basicType));
}

void TGrammarActions::opaqueType(TPublicType &Out, TSourceLoc Line,
                                 OpaqueKeyword Keyword) {
  const OpaqueKeywordInfo &K = OpaqueKeywords[static_cast<unsigned>(Keyword)];
  if (Essl100)
    checkVertexFragmentType(Line, K.spelling);
  else if (K.vulkanReason && !C.vulkan && isEssl100FunctionName(K.spelling))
    C.deferTypeError(Line, K.vulkanReason, K.vulkanToken, K.spelling);
  else if (K.vulkanReason && !C.vulkan)
    C.error(Line, K.vulkanReason, K.vulkanToken, "%s", "");
  Out.initFresh(K.basicType, Line, atGlobalScope(), EbpHigh);
  setOpaquePrecision(Out, K.rule, K.intDefault);
  requireTypeExtension(Line, K.extensionRow, K.extensionToken);
}

void TGrammarActions::externalLayoutType(TPublicType &Out, TSourceLoc NameLine,
                                         llvm::StringRef Name,
                                         TSourceLoc KeywordLine, bool Texture) {
  if (Essl100)
    checkVertexFragmentType(KeywordLine, "samplerExternalOES");
  else if (Texture && !C.vulkan)
    C.error(NameLine, " type is for Vulkan api only", "textureExternalXXX",
            "%s", "");
  requireTypeExtension(KeywordLine, RowEglImageExternalEssl3,
                       "samplerExternalOES");

  uint32_t Basic = EbtVoid;
  for (unsigned L = 0; L < std::size(ExternalLayouts); ++L)
    if (Name == ExternalLayouts[L]) {
      Basic =
          (Texture ? EbtTextureExternalOESYUYV : EbtSamplerExternalOESYUYV) + L;
      break;
    }
  if (Basic == EbtVoid)
    C.error(NameLine,
            " is not a valid layout specifier. Should be one of: YUYV, UYVY, "
            "YV12, NV21, NV12 or NV12Tiled.",
            Name, "%s", "");

  Out.initFresh(Basic, KeywordLine, atGlobalScope(), EbpHigh);
  setOpaquePrecision(Out, Texture ? O4 : O2, false);
}
