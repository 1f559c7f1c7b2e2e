//===- GrammarSamplerActionsTest.cpp - Opaque type keyword actions --------===//
//
// The sampler, texture, image, subpass and YUV keywords on a real parse
// context: the Vulkan and ESSL 1.00 stage gates, the extension each keyword
// needs, the four precision rules and the YUV layout names; then the same
// messages from whole sources, where structure members carry the types.
//
//===----------------------------------------------------------------------===//
#include "../../MachineIndependent/SemanticFixture.h"

#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/Preprocessor/Grammar/GrammarActions.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl100.h"
#include "gl_parser/Preprocessor/Grammar/GrammarDriverEssl3.h"

#include "WholeSourceParse.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

using K = TGrammarActions::OpaqueKeyword;

// Expanding the keyword list through the macro gives one enumerator per entry, so a keyword added
// to the .def file joins the loop over every keyword without an edit here.
constexpr K AllKeywords[] = {
#define OPAQUE_KEYWORD(Name, ...) K::Name,
#include "gl_parser/Preprocessor/Grammar/OpaqueKeywords.def"
#undef OPAQUE_KEYWORD
};

// The row found here serves twice: as the bit number in the enabled-extensions mask and as the
// index into extensionBehavior.
unsigned extensionRow(const char *Name) {
  for (unsigned R = 0; R < kExtensionCount; ++R)
    if (std::strcmp(extensionTable[R].name, Name) == 0)
      return R;
  // ADD_FAILURE records a failure without leaving the function, which FAIL could not do in a
  // function that returns a value. The caller then carries on with row 0, so later mismatches in
  // that test may just follow from the unknown name.
  ADD_FAILURE() << "no extension " << Name;
  return 0;
}

// The position is fixed at 1:1, so this fits messages reported at the fixture's loc(). Tests that
// pass other positions spell the whole line out. The space before the newline is part of the
// message.
std::string requiresLine(const std::string &Token, const std::string &Name) {
  return "ERROR: 1:1: '" + Token + "' : requires extension " + Name +
         " to be enabled \n";
}

// The helpers act on the context P that the latest make() set up. Extensions and precision
// defaults therefore have to be set after make(), because a new context does not keep those of the
// one before.
class GrammarSamplerActionsTest : public SemanticTest {
protected:
  // A new actions object is built for each call, so whatever must outlast one call, such as the
  // open scope or the pending texture2D report, has to live in P.
  TGrammarActions actions(bool Essl100 = false) {
    return TGrammarActions(*P, Essl100);
  }
  void enableAllExtensions() {
    // Sets the low kExtensionCount bits: a count of 3 would give binary 111. The shift needs a
    // count below 64, as shifting a 64-bit value by 64 is undefined. The behavior entries are left
    // alone.
    P->setEnabledExtensions((uint64_t(1) << kExtensionCount) - 1);
  }
  // Adds one bit and keeps those already set. The behavior is stored beside it because the two
  // answer different questions: the bit lets the keyword pass, while the behavior decides between
  // silence (EBhEnable) and a warning line (EBhWarn).
  void enable(unsigned Row, int Behavior = EBhEnable) {
    P->setEnabledExtensions(P->getEnabledExtensions() | uint64_t(1) << Row);
    P->extensionBehavior[Row] = static_cast<uint32_t>(Behavior);
  }
  // Returns the type as the action filled it in. Messages stay in the context's log until
  // takeLog() collects them, so several calls can be checked together.
  TPublicType opaque(K Keyword, bool Essl100 = false) {
    TPublicType T;
    actions(Essl100).opaqueType(T, loc(), Keyword);
    return T;
  }
};

// Every keyword runs with all extensions enabled, which leaves the Vulkan gate as the one thing
// that can add to the log.
TEST_F(GrammarSamplerActionsTest, VulkanOnlyKeywordsOutsideVulkan) {
  struct Case {
    K Keyword;
    // Plain numbers rather than enumerators pin the numeric values, so a reordered enum shows up
    // as a failure.
    uint32_t Basic;
    const char *Reason; // null: no gate
    // The subpass keywords and SAMPLERSHADOW report an empty token, which prints as ''. The
    // reasons also differ in their leading spaces, two for texture2D and one for the other
    // textures, and the comparison is exact.
    const char *Token;
  } const Cases[] = {
      {K::SubpassInput, 13, "Subpass is for Vulkan api only", ""},
      {K::ISubpassInput, 23, "Subpass is for Vulkan api only", ""},
      {K::USubpassInputMS, 33, "Subpass is for Vulkan api only", ""},
      {K::SamplerShadow, 50, "SAMPLERSHADOW is for Vulkan api only", ""},
      {K::Texture2D, 57, "  type is for Vulkan api only", "texture2D"},
      {K::Texture3D, 58, " type is for Vulkan api only", "texture3D"},
      {K::UTexture2D, 71, " type is for Vulkan api only", "utexture2D"},
      {K::ITexture2DMS, 67, " type is for Vulkan api only", "itexture2DMS"},
      {K::UTextureCubeArray, 80, " type is for Vulkan api only",
       "utextureCubeArray"},
      {K::TextureBuffer, 63, " type is for Vulkan api only", "textureBuffer"},
      {K::Texture1D, 51, " type is for Vulkan api only", "TEXTURE1D"},
      {K::Texture1DArray, 52, " type is for Vulkan api only", "TEXTURE1DARRAY"},
      {K::ITexture1D, 53, " type is for Vulkan api only", "ITEXTURE1D"},
      {K::UTexture1DArray, 56, " type is for Vulkan api only",
       "UTEXTURE1DARRAY"},
      {K::TextureExternalOES, 82, " type is for Vulkan api only",
       "textureExternalOES"},
      {K::TextureExternal2DY2YEXT, 81, " type is for Vulkan api only",
       "textureY2Y"},
      // Open outside Vulkan (the scanner keeps "sampler" and the 1D
      // samplers from plain shaders).
      {K::Sampler, 49, nullptr, nullptr},
      {K::Sampler1DArrayShadow, 8, nullptr, nullptr},
      {K::Sampler2D, 13, nullptr, nullptr},
      {K::Image2D, 98, nullptr, nullptr},
  };
  for (bool Vulkan : {false, true})
    for (const Case &C : Cases) {
      make(1, 310, Vulkan);
      enableAllExtensions();
      TPublicType T = opaque(C.Keyword);
      // The type is expected in both modes: a refused keyword still yields its basic type, so the
      // gate reports without blanking the result.
      EXPECT_EQ(T.basicType, C.Basic) << C.Basic;
      // texture2D and texture3D wait for the next token: a call is one of
      // ESSL 1.00's lookups, anything else the keyword.
      P->tokenScanned(false);
      // Texture3D, for example, must log its one line when Vulkan is false and nothing when it is
      // true. Rows with a null Reason expect an empty log both times.
      EXPECT_EQ(takeLog(), C.Reason && !Vulkan ? line(C.Token, C.Reason) : "")
          << C.Basic << (Vulkan ? " vulkan" : "");
    }
  // Before a parenthesis the report waits for the constructor, which takes
  // the call as one of the function.
  make(1, 310, false);
  // The report is held back here, and tokenScanned(true) stands for a parenthesis as the next
  // token, which keeps it held.
  opaque(K::Texture2D);
  P->tokenScanned(true);
  EXPECT_EQ(takeLog(), "");
  // Taking the call hands over the function name and itself reports nothing, as the empty log on
  // the next line shows.
  EXPECT_STREQ(P->takeRemovedFunctionCall(loc()), "texture2D");
  EXPECT_EQ(takeLog(), "");
  // A texture keyword that is no function name reports at once.
  opaque(K::UTexture2D);
  // No tokenScanned() call comes before this check, so the line must already have been written by
  // the action itself.
  EXPECT_EQ(takeLog(), line("utexture2D", " type is for Vulkan api only"));
}

// Each row runs three times on a new context: extension off, enabled, and set to warn. That covers
// the error, the silence and the warning for the same keyword.
TEST_F(GrammarSamplerActionsTest, ExtensionsOfTheKeywords) {
  struct Case {
    bool Essl100;
    K Keyword;
    uint32_t Basic;
    const char *Extension;
    // The name the message prints, which is not the written keyword for the texture rows:
    // Texture2DMSArray is reported as sampler2DMSArray.
    const char *Token;
  } const Cases[] = {
      {false, K::Sampler2DMSArray, 21,
       "GL_OES_texture_storage_multisample_2d_array", "sampler2DMSArray"},
      {false, K::USampler2DMSArray, 35,
       "GL_OES_texture_storage_multisample_2d_array", "usampler2DMSArray"},
      {false, K::SamplerCubeArray, 37, "GL_EXT_texture_cube_map_array",
       "samplerCubeArray"},
      {false, K::ISamplerCubeArray, 38, "GL_EXT_texture_cube_map_array",
       "isamplerCubeArray"},
      {false, K::SamplerCubeArrayShadow, 40, "GL_EXT_texture_cube_map_array",
       "samplerCubeArrayShadow"},
      {false, K::SamplerBuffer, 22, "GL_EXT_texture_buffer", "samplerBuffer"},
      {false, K::USamplerBuffer, 36, "GL_EXT_texture_buffer", "usamplerBuffer"},
      {false, K::ImageCubeArray, 117, "GL_EXT_texture_cube_map_array",
       "imageCubeArray"},
      {false, K::UImageCubeArray, 121, "GL_EXT_texture_cube_map_array",
       "uimageCubeArray"},
      {false, K::IImageBuffer, 94, "GL_EXT_texture_buffer", "iimageBuffer"},
      // Textures name the matching sampler.
      {false, K::Texture2DMSArray, 62,
       "GL_OES_texture_storage_multisample_2d_array", "sampler2DMSArray"},
      {false, K::UTextureCubeArray, 80, "GL_EXT_texture_cube_map_array",
       "usamplerCubeArray"},
      {false, K::ITextureBuffer, 70, "GL_EXT_texture_buffer", "isamplerBuffer"},
      {false, K::TextureExternalOES, 82, "GL_OES_EGL_image_external_essl3",
       "samplerExternalOES"},
      {false, K::TextureExternal2DY2YEXT, 81, "GL_EXT_YUV_target",
       "__samplerExternal2DY2YEXT"},
      // External and YUV samplers.
      {false, K::SamplerExternalOES, 42, "GL_OES_EGL_image_external_essl3",
       "samplerExternalOES"},
      {false, K::SamplerExternal2DY2YEXT, 41, "GL_EXT_YUV_target",
       "__samplerExternal2DY2YEXT"},
      {false, K::YuvCscStandardEXT, 127, "GL_EXT_YUV_target",
       "yuvCscStandardEXT"},
      {true, K::SamplerExternalOES, 42, "GL_OES_EGL_image_external",
       "samplerExternalOES"},
  };
  for (const Case &C : Cases) {
    // Vulkan keeps the texture gates quiet.
    make(1, C.Essl100 ? 100 : 310, true);
    TPublicType T = opaque(C.Keyword, C.Essl100);
    // A missing extension costs an error but not the type, so parsing can go on with the right
    // basic type.
    EXPECT_EQ(T.basicType, C.Basic);
    EXPECT_EQ(takeLog(), requiresLine(C.Token, C.Extension));
    EXPECT_TRUE(P->getErrorFlag());

    // A new context clears the extension state and the error flag left by the failing run.
    make(1, C.Essl100 ? 100 : 310, true);
    enable(extensionRow(C.Extension));
    opaque(C.Keyword, C.Essl100);
    EXPECT_EQ(takeLog(), "") << C.Token;

    // warn: a warning line, no error.
    make(1, C.Essl100 ? 100 : 310, true);
    // The bit must be set as well as the warn behavior; the keyword counts as enabled and merely
    // leaves a trace in the log.
    enable(extensionRow(C.Extension), EBhWarn);
    opaque(C.Keyword, C.Essl100);
    EXPECT_EQ(takeLog(), std::string("WARNING: 1:1: ") + C.Token +
                             " used from extension " + C.Extension + "\n");
    EXPECT_FALSE(P->getErrorFlag());
  }
  // ESSL 1.00 does not take the ESSL 3.x external-image extension.
  make(1, 100);
  // The extension that satisfies the same keyword in ESSL 3.x is on here, yet the message still
  // asks for the ESSL 1.00 one.
  enable(extensionRow("GL_OES_EGL_image_external_essl3"));
  opaque(K::SamplerExternalOES, true);
  EXPECT_EQ(takeLog(),
            requiresLine("samplerExternalOES", "GL_OES_EGL_image_external"));
  // Keywords without an extension never ask.
  make(1, 300);
  opaque(K::Sampler2DArray);
  opaque(K::Image3D);
  EXPECT_EQ(takeLog(), "");
}

// The precision rules: whether forced highp uniforms spare the fragment
// stage, which default gives the precision and whether a per-type default
// gives the declared precision from 3.10 on.
TEST_F(GrammarSamplerActionsTest, PrecisionRulesOfTheKeywords) {
  // O1 and O2 take a per-type default, O3 and O4 do not. Within each pair the first leaves the
  // fragment stage out of forced highp and the second forces it in both stages. Plain is neither
  // forced nor given a per-type default.
  enum Rule { O1, O2, O3, O4, Plain };
  struct Case {
    K Keyword;
    Rule R;
    // True when the precision comes from the int default instead of the float one. The keyword's
    // name does not settle this: ISampler2D uses the int default, ISamplerCubeArray and IImage2D
    // the float default.
    bool IntDefault;
  } const Cases[] = {
      {K::Sampler2D, O1, false},
      {K::SamplerCube, O1, false},
      {K::SubpassInput, O1, false},
      {K::ISubpassInput, O1, false},
      {K::USubpassInputMS, O1, false},
      {K::Sampler3D, O2, false},
      {K::Sampler2DShadow, O2, false},
      {K::ISampler2D, O2, true},
      {K::USampler2DArray, O2, true},
      {K::ISampler2DMS, O2, true},
      {K::USamplerBuffer, O2, true},
      {K::ISampler2DMSArray, O2, true},
      {K::ISamplerCubeArray, O2, false},
      {K::USamplerCubeArray, O2, false},
      {K::ISampler1D, O2, false},
      {K::SamplerExternalOES, O2, false},
      {K::SamplerExternal2DY2YEXT, O2, false},
      {K::IImage2D, O2, false},
      {K::UImageBuffer, O2, false},
      {K::Sampler, O3, false},
      {K::SamplerShadow, O3, false},
      {K::Texture2D, O3, false},
      {K::TextureCube, O3, false},
      {K::Texture3D, O4, false},
      {K::ITexture2D, O4, true},
      {K::UTexture2DMSArray, O4, true},
      {K::ITextureCubeArray, O4, false},
      {K::UTexture1D, O4, false},
      {K::TextureExternalOES, O4, false},
      {K::YuvCscStandardEXT, Plain, true},
  };
  for (const Case &C : Cases)
    for (uint32_t Version : {300u, 310u})
      for (uint32_t Stage : {0u, 1u})
        for (bool Forced : {false, true}) {
          // Vulkan mode and all extensions keep the gates silent, so the log check at the end of
          // the loop body covers the precision rules alone.
          make(Stage, Version, true);
          enableAllExtensions();
          P->highpUniforms = Forced;
          // Float, int and per-type defaults get three different values, so a wrong result shows
          // which default it was read from.
          P->defaultFloatPrecision.back() = EbpMedium;
          P->defaultIntPrecision.back() = EbpLow;
          // Writes the innermost entry of every per-type stack. The image stacks start without a
          // precision, so without this IImage2D and UImageBuffer would come out undefined at 3.10.
          for (auto &[Basic, Stack] : P->defaultOpaquePrecision)
            Stack.back() = EbpHigh;
          TPublicType T = opaque(C.Keyword);
          uint16_t Default = C.IntDefault ? EbpLow : EbpMedium;
          bool Spares = C.R == O1 || C.R == O3 || C.R == Plain;
          // With forced highp, Sampler2D (O1) gives high in stage 0 but medium in stage 1, and
          // USamplerBuffer (O2) gives high in both. YuvCscStandardEXT stays at the int default,
          // low, throughout.
          uint16_t Expected = Forced && !(Spares && Stage == 1) && C.R != Plain
                                  ? uint16_t(EbpHigh)
                                  : Default;
          // At 300 the stacks hold high as well, yet the declared precision must stay undefined:
          // the version decides, not whether a default exists.
          bool PerType = (C.R == O1 || C.R == O2) && Version >= 310;
          EXPECT_EQ(T.precision, Expected)
              << T.basicType << " stage " << Stage << " forced " << Forced;
          EXPECT_EQ(T.declaredPrecision, PerType ? EbpHigh : EbpUndefined)
              << T.basicType << " version " << Version;
          EXPECT_EQ(takeLog(), "");
        }
}

TEST_F(GrammarSamplerActionsTest, PerTypeDefaultsAndStorageOfEveryKeyword) {
  // From 3.10 every keyword whose rule asks for a per-type default finds
  // one, and the fresh type takes the storage of its scope.
  make(1, 310, true);
  enableAllExtensions();
  // The log is not read inside the loop, so the single check after it covers the whole keyword
  // list.
  for (K Keyword : AllKeywords) {
    TPublicType T = opaque(Keyword);
    EXPECT_EQ(T.storage, uint32_t(EvqGlobal));
    // Undefined has two sources that look alike here: a rule that asks for no per-type default,
    // and a stack that holds no precision, as for the images. Both are skipped.
    if (T.declaredPrecision != EbpUndefined) {
      EXPECT_EQ(T.declaredPrecision,
                P->getDefaultPrecisionForType(T.basicType));
    }
  }
  EXPECT_EQ(takeLog(), "");
  // These two pin the starting defaults, lowp for sampler2D and for the external sampler, with
  // nothing set by the test.
  EXPECT_EQ(opaque(K::Sampler2D).declaredPrecision, EbpLow);
  EXPECT_EQ(opaque(K::SamplerExternalOES).declaredPrecision, EbpLow);
  // Images have a default stack from 3.00, holding no precision: a 3.10
  // image declaration needs a written precision, a 3.00 one asks nothing.
  EXPECT_EQ(opaque(K::Image2D).declaredPrecision, EbpUndefined);
  // Once the stack holds a precision the same keyword picks it up, so the undefined result above
  // came from the empty default and not from the image rule.
  P->defaultOpaquePrecision[EbtImage2D].back() = EbpMedium;
  EXPECT_EQ(opaque(K::Image2D).declaredPrecision, EbpMedium);
  make(1, 300);
  // The same default is set at 3.00, which makes the undefined result below a matter of version
  // and not of a missing value.
  P->defaultOpaquePrecision[EbtImage2D].back() = EbpMedium;
  TPublicType Image = opaque(K::Image2D);
  EXPECT_EQ(Image.basicType, uint32_t(EbtImage2D));
  EXPECT_EQ(Image.declaredPrecision, EbpUndefined);
  EXPECT_EQ(takeLog(), "");

  // opaque() builds an actions object of its own, yet it must see the scope opened through A. The
  // scope belongs to the shared context, and closeScope() balances it.
  TGrammarActions A = actions();
  A.openScope();
  EXPECT_EQ(opaque(K::ISampler3D).storage, uint32_t(EvqTemporary));
  A.closeScope();
}

// ESSL 1.00 differs in two ways from the 3.x rules: a stage gate on the sampler keywords, and a
// declared precision taken from the float default.
TEST_F(GrammarSamplerActionsTest, Essl100StageGateAndPrecisions) {
  struct Case {
    K Keyword;
    const char *Text;
    uint32_t Basic;
    bool SparesFragment;
  } const Cases[] = {
      {K::Sampler2D, "sampler2D", 13, true},
      {K::Sampler3D, "sampler3D", 14, false},
      {K::SamplerCube, "samplerCube", 15, true},
      {K::SamplerExternalOES, "samplerExternalOES", 42, false},
  };
  // Stages 0 and 1 are vertex and fragment; the others tried must be refused. Enabling all
  // extensions keeps the extension error of samplerExternalOES out of the log.
  for (const Case &C : Cases)
    for (uint32_t Stage : {0u, 1u, 2u, 5u, 6u, 7u}) {
      make(Stage, 100);
      enableAllExtensions();
      P->highpUniforms = 1;
      P->defaultFloatPrecision.back() = EbpMedium;
      TPublicType T = opaque(C.Keyword, true);
      EXPECT_EQ(T.basicType, C.Basic);
      EXPECT_EQ(takeLog(),
                Stage >= 2 ? line(C.Text,
                                  " supported in vertex/fragment shaders only ")
                           : "")
          << C.Text << " stage " << Stage;
      // In stage 1 sampler2D and samplerCube keep the medium float default, while sampler3D and
      // samplerExternalOES are forced to high. The refused stages are forced to high too, since
      // the gate does not stop the action.
      EXPECT_EQ(T.precision,
                Stage == 1 && C.SparesFragment ? EbpMedium : EbpHigh);
      // Forced highp changes the precision but not the declared precision, which still shows the
      // float default.
      EXPECT_EQ(T.declaredPrecision, EbpMedium);
    }
  // Without forced uniforms the float default decides.
  make(0, 100);
  P->defaultFloatPrecision.back() = EbpLow;
  EXPECT_EQ(opaque(K::Sampler3D, true).precision, EbpLow);
}

TEST_F(GrammarSamplerActionsTest, ExternalLayoutNames) {
  struct Case {
    const char *Name;
    // In the valid rows the texture number is the sampler number plus 40, as in 43 and 83 for
    // YUYV. The refused names differ in case, fall short or run on (NV12Tile, NV12TiledX), so a
    // prefix match or a case-blind one would fail here.
    uint32_t Sampler, Texture; // 0: not a layout name
  } const Cases[] = {
      {"YUYV", 43, 83},      {"UYVY", 44, 84},   {"NV21", 45, 85},
      {"NV12Tiled", 46, 86}, {"YV12", 47, 87},   {"NV12", 48, 88},
      {"nv12", 0, 0},        {"NV12Tile", 0, 0}, {"NV12TiledX", 0, 0},
      {"NV1", 0, 0},
  };
  // The name and the keyword get different positions, so each message shows which of the two it
  // was reported at.
  const TSourceLoc NameLine = makeSourcePos(3, 2);
  const TSourceLoc KeywordLine = makeSourcePos(3, 7);
  // The text begins with a space, which gives two spaces after the colon once it is joined to the
  // message prefix.
  const std::string Invalid =
      " is not a valid layout specifier. Should be one of: YUYV, UYVY, "
      "YV12, NV21, NV12 or NV12Tiled.";
  for (const Case &C : Cases)
    for (bool Texture : {false, true}) {
      make(1, 310, true);
      enableAllExtensions();
      TPublicType T;
      actions().externalLayoutType(T, NameLine, C.Name, KeywordLine, Texture);
      // An unknown name expects basic type 0, the void type, in both the sampler and the texture
      // form.
      EXPECT_EQ(T.basicType, Texture ? C.Texture : C.Sampler) << C.Name;
      // The type is placed at the keyword and not at the layout name, even when the name was
      // refused.
      EXPECT_EQ(T.typeLine, KeywordLine);
      EXPECT_EQ(takeLog(), C.Sampler ? ""
                                     : "ERROR: 3:2: '" + std::string(C.Name) +
                                           "' : " + Invalid + " \n")
          << C.Name;
      // Only a sampler asks for its per-type default, a void result none.
      EXPECT_EQ(T.declaredPrecision,
                C.Sampler && !Texture
                    ? P->getDefaultPrecisionForType(T.basicType)
                    : uint32_t(EbpUndefined));
    }

  // Outside Vulkan the texture form is refused at the name; without the
  // extension both forms are refused at the keyword; the type stays.
  make(1, 300);
  // The same record serves the calls that follow without being cleared, so each call has to
  // overwrite what the last one left.
  TPublicType T;
  actions().externalLayoutType(T, NameLine, "YUYV", KeywordLine, true);
  EXPECT_EQ(T.basicType, 83u);
  // Both refusals are reported, the Vulkan gate first and the extension second. The extension
  // message names the sampler keyword although the texture form was asked for.
  EXPECT_EQ(takeLog(),
            "ERROR: 3:2: 'textureExternalXXX' :  type is for Vulkan api only "
            "\n"
            "ERROR: 3:7: 'samplerExternalOES' : requires extension "
            "GL_OES_EGL_image_external_essl3 to be enabled \n");
  actions().externalLayoutType(T, NameLine, "YUYV", KeywordLine, false);
  EXPECT_EQ(T.basicType, 43u);
  EXPECT_EQ(takeLog(), "ERROR: 3:7: 'samplerExternalOES' : requires extension "
                       "GL_OES_EGL_image_external_essl3 to be enabled \n");

  // ESSL 1.00: the stage gate at the keyword, its own extension, the
  // scope's float default as declared precision.
  make(6, 100);
  P->defaultFloatPrecision.back() = EbpMedium;
  actions(true).externalLayoutType(T, NameLine, "NV21", KeywordLine, false);
  EXPECT_EQ(T.basicType, 45u);
  EXPECT_EQ(T.declaredPrecision, EbpMedium);
  // The stage error does not cut off the extension check, and the order of the two lines is part
  // of the expectation.
  EXPECT_EQ(takeLog(),
            "ERROR: 3:7: 'samplerExternalOES' :  supported in vertex/fragment "
            "shaders only  \n"
            "ERROR: 3:7: 'samplerExternalOES' : requires extension "
            "GL_OES_EGL_image_external to be enabled \n");
  make(1, 100);
  enable(extensionRow("GL_OES_EGL_image_external"));
  actions(true).externalLayoutType(T, NameLine, "Nv21", KeywordLine, false);
  EXPECT_EQ(T.basicType, uint32_t(EbtVoid));
  // Elsewhere ESSL 1.00 copies the float default into the declared precision; a void result from
  // an unknown name must not receive it.
  EXPECT_EQ(T.declaredPrecision, EbpUndefined);
  EXPECT_EQ(takeLog(), "ERROR: 3:2: 'Nv21' : " + Invalid + " \n");
}

// Whole sources: structure members carry the opaque types through the
// scanner and the parser into the actions.
class GrammarSamplerParseTest : public GrammarSamplerActionsTest {
protected:
  // The driver type selects the grammar. The context comes from the make() before the call, whose
  // version has to agree with the source, because the parse does not start from a new context.
  template <class Driver> std::string parse(const char *Source) {
    // Each source declares into a level of its own, the global level of
    // its parse.
    P->symbolTable->pop();
    P->symbolTable->push();
    // A device that offers every extension.
    TBuiltInResources &R = getBuiltInResources();
    // The resources are reached by reference and outlive this call, so the support flags are saved
    // and put back. An exit between the fill and the copy back would leave every extension marked
    // as supported for later tests.
    std::array<uint8_t, kExtensionCount> Saved;
    std::copy(std::begin(R.supported), std::end(R.supported), Saved.begin());
    std::fill(std::begin(R.supported), std::end(R.supported), 1);
    parseWholeSource<Driver>(*P, Source);
    std::copy(Saved.begin(), Saved.end(), std::begin(R.supported));
    return takeLog();
  }
};

// The logs are compared whole, so a row also fails on an extra message or a changed order.
// Positions print with the source line last: a member on the line after #version appears as 0:2.
TEST_F(GrammarSamplerParseTest, MessagesOfWholeSources) {
  struct Case {
    bool Essl3;
    bool Vulkan;
    uint32_t Stage;
    // ESSL 3.x sources must start with "#version " exactly, because the loop below reads the
    // version number at a fixed offset.
    const char *Source;
    const char *Log;
  } const Cases[] = {
      {true, false, 1, "#version 300 es\nstruct S { texture2D t; };\n",
       "ERROR: 0:2: 'texture2D' :   type is for Vulkan api only \n"},
      {true, true, 1, "#version 300 es\nstruct S { texture2D t; };\n", ""},
      {true, false, 1, "#version 310 es\nstruct S { subpassInput p; };\n",
       "ERROR: 0:2: '' : Subpass is for Vulkan api only \n"},
      {true, false, 1,
       "#version 310 es\nstruct S {\n  utextureCubeArray t;\n};\n",
       "ERROR: 0:3: 'utextureCubeArray' :  type is for Vulkan api only \n"
       "ERROR: 0:3: 'usamplerCubeArray' : requires extension "
       "GL_EXT_texture_cube_map_array to be enabled \n"},
      {true, false, 0, "#version 310 es\nstruct S { samplerCubeArray s; };\n",
       "ERROR: 0:2: 'samplerCubeArray' : requires extension "
       "GL_EXT_texture_cube_map_array to be enabled \n"},
      {true, false, 0,
       "#version 310 es\n#extension GL_EXT_texture_cube_map_array : enable\n"
       "struct S { samplerCubeArray s; iimageCubeArray i; };\n",
       ""},
      {true, false, 0,
       "#version 320 es\nstruct S { samplerBuffer s; imageBuffer i; };\n", ""},
      {true, false, 1,
       "#version 300 es\n#extension GL_OES_EGL_image_external_essl3 : "
       "enable\nstruct S { NV12Tiled samplerExternalOES a; nv12 "
       "samplerExternalOES b; };\n",
       "ERROR: 0:3: 'nv12' :  is not a valid layout specifier. Should be one "
       "of: YUYV, UYVY, YV12, NV21, NV12 or NV12Tiled. \n"
       "ERROR: 0:3: 'b' : illegal use of type 'void' \n"},
      {true, false, 1,
       "#version 300 es\nstruct S { YUYV textureExternalOES t; };\n",
       "ERROR: 0:2: 'textureExternalXXX' :  type is for Vulkan api only \n"
       "ERROR: 0:2: 'samplerExternalOES' : requires extension "
       "GL_OES_EGL_image_external_essl3 to be enabled \n"},
      {true, false, 1, "#version 300 es\nstruct S { yuvCscStandardEXT c; };\n",
       "ERROR: 0:2: 'yuvCscStandardEXT' : requires extension "
       "GL_EXT_YUV_target to be enabled \n"},
      {false, false, 1, "struct S { samplerExternalOES e; };\n",
       "ERROR: 0:1: 'samplerExternalOES' : requires extension "
       "GL_OES_EGL_image_external to be enabled \n"},
      {false, false, 1,
       "#extension GL_OES_EGL_image_external : enable\n"
       "struct S { YV12 samplerExternalOES e; sampler2D s; };\n",
       ""},
      {false, false, 6, "struct S { sampler2D s; };\n",
       "ERROR: 0:1: 'sampler2D' :  supported in vertex/fragment shaders only  "
       "\n"
       "ERROR: 0:1: 'struct' :  supported in vertex/fragment shaders only  "
       "\n"},
  };
  for (const Case &C : Cases) {
    // The version the directive gives.
    make(C.Stage, C.Essl3 ? std::atoi(C.Source + 9) : 100, C.Vulkan);
    std::string Log = C.Essl3 ? parse<TGrammarDriverEssl3>(C.Source)
                              : parse<TGrammarDriverEssl100>(C.Source);
    EXPECT_EQ(Log, C.Log) << C.Source;
  }
}

// Declarations: from 3.10 an opaque type takes its declared precision from
// its per-type default (sampler2D and the external samplers have lowp, the
// other samplers and the images none) unless one is written; below 3.10
// none is asked for.
TEST_F(GrammarSamplerParseTest, PrecisionsOfOpaqueDeclarations) {
  // The position 0:2 is built in, so a row that expects this message must have its declaration on
  // the second line.
  const std::string NoPrecision =
      "ERROR: 0:2: 'declaration' : either a default precision should be "
      "defined or a precision qualifier should be used \n";
  struct Case {
    bool Essl3;
    bool Vulkan;
    const char *Source;
    std::string Log; // a line the log holds, or "" for a clean parse
  } const Cases[] = {
      {true, false, "#version 310 es\nuniform image2D img;\n", NoPrecision},
      {true, false,
       "#version 310 es\nlayout(rgba8) uniform highp readonly image2D img;\n",
       ""},
      {true, false, "#version 300 es\nuniform image2D img;\n", ""},
      {true, false, "#version 310 es\nuniform sampler2D s;\n", ""},
      {true, false,
       "#version 310 es\n#extension GL_OES_EGL_image_external_essl3 : "
       "enable\nuniform samplerExternalOES s;\n",
       ""},
      {true, false, "#version 310 es\nuniform sampler3D s;\n", NoPrecision},
      {true, false, "#version 310 es\nuniform isampler2D s;\n", NoPrecision},
      {true, false, "#version 310 es\nuniform lowp isampler2D s;\n", ""},
      {true, false,
       "#version 310 es\nprecision mediump sampler3D;\nuniform sampler3D s;\n",
       ""},
      {true, false, "#version 300 es\nuniform sampler3D s;\n", ""},
      // Textures and separate samplers never ask for a default.
      {true, true,
       "#version 310 es\nuniform texture3D t;\nuniform sampler m;\n", ""},
      {true, false, "#version 310 es\nuniform texture2D t;\n",
       "ERROR: 0:2: 'texture2D' :   type is for Vulkan api only \n"},
      {false, false, "uniform samplerExternalOES e;\n",
       "ERROR: 0:1: 'samplerExternalOES' : requires extension "
       "GL_OES_EGL_image_external to be enabled \n"},
      {false, false, "uniform sampler2D s;\nuniform samplerCube c;\n", ""},
  };
  for (const Case &C : Cases) {
    make(1, C.Essl3 ? std::atoi(C.Source + 9) : 100, C.Vulkan);
    std::string Log = C.Essl3 ? parse<TGrammarDriverEssl3>(C.Source)
                              : parse<TGrammarDriverEssl100>(C.Source);
    // An empty expectation demands an empty log. Otherwise a substring is enough, which leaves
    // room for further messages about the same declaration, and the full log is printed on
    // failure.
    if (C.Log.empty())
      EXPECT_EQ(Log, "") << C.Source;
    else
      EXPECT_NE(Log.find(C.Log), std::string::npos) << C.Source << Log;
  }
}

} // namespace
