//===- ParseHelper.cpp - Parse context record and diagnostics -------------===//
//
// Construction of the parse context with its default precisions, the error,
// warning and internal-error lines, the extension requirement and the state
// the preprocessor writes.
//
//===----------------------------------------------------------------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "gl_parser/MachineIndependent/ParseHelper.h"

#include "gl_core/OsUtils.h"
#include "gl_parser/MachineIndependent/InfoSink.h"
#include "gl_parser/MachineIndependent/Initialize.h"
#include "gl_parser/MachineIndependent/SymbolTable.h"
#include "llvm/VGPU/ClientMessages.h"

#include <string>

namespace {

// Extension rows the parse context names itself.
enum : unsigned {
  // Row numbers into extensionTable and extensionBehavior. Rows 0 to 31 are bits of
  // enabledExtensions[0], rows from 32 on are bits of enabledExtensions[1].
  ExtStandardDerivatives = 0,
  ExtMultisampleInterpolation = 11,
  ExtMultiview = 26,
  ExtMultiview2 = 27,
  ExtFramebufferFoveated = 32,
};

constexpr size_t ExtraTextBufferSize = 400;

// Basic types with a lowp default among the combined samplers.
bool hasLowpDefault(uint32_t Basic) {
  return Basic == EbtSampler2D || Basic == EbtSamplerCube ||
         Basic == EbtSamplerExternal2DY2YEXT || Basic == EbtSamplerExternalOES;
}

} // namespace

void formatLocation(TSourceLoc Location, char (&Buffer)[64]) {
  formatSourceLoc(Location, Buffer, sizeof(Buffer));
}

// Gives the precision stacks their first entry, the default of the outermost scope.
TParseContext::TParseContext(TSlSymbolTable &Table, TAstBuilder *Builder,
                             uint32_t Stage, TInfoSink &Sink,
                             const TCompileOptions &Options, vglc::DeviceInfo *Ctx)
    : TCompileOptions(Options), astBuilder(Builder), symbolTable(&Table),
      infoSink(&Sink), stage(Stage), resourceContext(Ctx) {
  // The member has no initializer in the class, so it would hold indeterminate values without this
  // loop.
  for (uint32_t &B : extensionBehavior)
    B = EBhDisable;

  uint32_t IntPrecision = EbpHigh, FloatPrecision = EbpHigh;
  // Below version 310, stages 1 to 4 take the precision from the options and the others keep high.
  // From 310 on, stage 1 has medium integers and no float default, so a shader has to state the
  // latter.
  if (Options.version < 310) {
    // Fragment, geometry and both tessellation stages.
    if (Stage >= 1 && Stage <= 4)
      IntPrecision = FloatPrecision = Options.variablePrecision;
  } else if (Stage == 1) {
    IntPrecision = EbpMedium;
    FloatPrecision = EbpUndefined;
  }
  defaultIntPrecision.push_back(IntPrecision);
  defaultFloatPrecision.push_back(FloatPrecision);

  for (uint32_t B = 5; B <= 48; ++B)
    defaultOpaquePrecision[B].push_back(hasLowpDefault(B) ? EbpLow
                                                          : EbpUndefined);
  // These types get an entry from version 300 on; below that, the map holds no stack for them.
  if (Options.version >= 300)
    for (uint32_t B = 89; B <= 121; ++B)
      defaultOpaquePrecision[B].push_back(EbpUndefined);
  if (Options.version >= 310)
    defaultOpaquePrecision[EbtAtomicUint].push_back(EbpHigh);

  Table.setLanguage(Stage);
}

TParseContext::~TParseContext() { restoreDrawBufferLimits(); }

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

void TParseContext::verror(TSourceLoc Location, const char *Reason,
                           llvm::StringRef Token, const char *ExtraFormat,
                           va_list Args) {
  // A reference still pending comes first, where it was met.
  if (pendingGlobalReference.reason)
    reportPendingGlobalReference();
  char Extra[ExtraTextBufferSize];
  // Keeps the extra text empty when no format is given.
  Extra[0] = '\0';
  if (ExtraFormat)
    vglc::osVsnprintf(Extra, sizeof(Extra), ExtraFormat, Args);
  char Where[64];
  formatLocation(Location, Where);

  // The token and the extra text carry the shader's own bytes: escaped.
  std::string Line = "ERROR: ";
  Line += Where;
  Line += ": '";
  vgpu::appendEscapedMessageBytes(Line, Token);
  Line += "' : ";
  Line += Reason;
  Line += " ";
  vgpu::appendEscapedMessageBytes(Line, Extra);
  Line += "\n";
  infoSink->appendString(Line);
  // markError sets the flag without counting, so the flag can be set while numErrors is still 0.
  errorFlag = 1;
  ++numErrors;
}

// ExtraFormat is expanded as a printf format. Text from the shader belongs in the arguments, where
// a percent sign stays plain; callers without extra text pass "%s" and "".
void TParseContext::error(TSourceLoc Location, const char *Reason,
                          llvm::StringRef Token, const char *ExtraFormat, ...) {
  va_list Args;
  va_start(Args, ExtraFormat);
  verror(Location, Reason, Token, ExtraFormat, Args);
  va_end(Args);
}

// Shared by warnings and internal errors. Unlike verror it does not report a pending global
// reference first and leaves the error state alone.
static void writeLocatedLine(TInfoSink &Sink, const char *Prefix,
                             TSourceLoc Location, llvm::StringRef Message) {
  char Where[64];
  formatLocation(Location, Where);
  std::string Line = Prefix;
  Line += Where;
  Line += ": ";
  vgpu::appendEscapedMessageBytes(Line, Message);
  Line += "\n";
  Sink.appendString(Line);
}

void TParseContext::warning(TSourceLoc Location, llvm::StringRef Message) {
  writeLocatedLine(*infoSink, "WARNING: ", Location, Message);
}

void TParseContext::internalError(TSourceLoc Location, llvm::StringRef Message) {
  writeLocatedLine(*infoSink, "INTERNAL ERROR: ", Location, Message);
}

// One enabled extension out of the two masks is enough. Returns 0 when the requirement is met or
// both masks are empty, and 1 after an error.
int TParseContext::requireExtension(TSourceLoc Location, uint32_t FirstMask,
                                    uint32_t SecondMask,
                                    llvm::StringRef Token) {
  if (!FirstMask && !SecondMask)
    return 0;

  unsigned Index;
  if (FirstMask) {
    // The lowest set bit picks the row that messages name: a mask with bits 26 and 27 gives row
    // 26.
    Index = llvm::countr_zero(FirstMask);
  } else if (SecondMask & 0x1ff) {
    Index = 32 + llvm::countr_zero(SecondMask & 0x1ff);
  } else {
    error(Location, "internal error; unknown extension", Token, "%s", "");
    return 1;
  }
  const char *Name = extensionTable[Index].name;

  if ((FirstMask & enabledExtensions[0]) ||
      (SecondMask & enabledExtensions[1])) {
    // Only the lowest required extension's behaviour decides the warning.
    if (extensionBehavior[Index] == EBhWarn) {
      std::string Message(Token.data(), Token.size());
      Message += " used from extension ";
      Message += Name;
      warning(Location, Message);
    }
    return 0;
  }

  std::string Reason = "requires extension ";
  Reason += Name;
  // The multiview pair is the one case where the message names an alternative; other masks with
  // several bits name the lowest row.
  if (FirstMask & (1u << ExtMultiview)) {
    Reason += " or ";
    Reason += extensionTable[ExtMultiview2].name;
  }
  Reason += " to be enabled";
  error(Location, Reason.c_str(), Token, "%s", "");
  return 1;
}

void TParseContext::initExtensionBehavior() {
  getBuiltInResources();
  enabledExtensions[0] = enabledExtensions[1] = 0;
  for (uint32_t &B : extensionBehavior)
    B = EBhDisable;
  // The behaviour rows and the mask bits are set together and must agree: requireExtension tests
  // the mask first and then reads the behaviour to decide on a warning.
  if (defaultExtensionsOption) {
    extensionBehavior[ExtStandardDerivatives] = EBhEnable;
    extensionBehavior[ExtMultisampleInterpolation] = EBhEnable;
    extensionBehavior[ExtFramebufferFoveated] = EBhEnable;
    enabledExtensions[0] =
        (1u << ExtStandardDerivatives) | (1u << ExtMultisampleInterpolation);
    // Row 32 is bit 0 of the second word, hence the subtraction.
    enabledExtensions[1] = 1u << (ExtFramebufferFoveated - 32);
  }
}

int TParseContext::checkNamedExtension(TSourceLoc Location,
                                       llvm::StringRef Name) {
  // Names other than this one pass unchecked, with 0 as the result.
  if (Name != "GL_AMD_flat_varying" || flatVaryingAllowed)
    return 0;
  error(Location, "parse error (GL_AMD_flat_varying not enabled)", "", "%s",
        "");
  return 1;
}

//===----------------------------------------------------------------------===//
// Preprocessor state
//===----------------------------------------------------------------------===//

const uint8_t *TParseContext::getExtensionAvailability() const {
  TBuiltInResources *R = findBuiltInResources();
  // Callers must expect null, which is returned when no resources are found.
  return R ? R->supported : nullptr;
}

void TParseContext::setExtensionBehavior(unsigned Row, int Behavior) {
  // Rows outside the table are ignored. The enabled mask is not touched here; it is written
  // through setEnabledExtensions.
  if (Row < kExtensionCount)
    extensionBehavior[Row] = static_cast<uint32_t>(Behavior);
}

void TParseContext::setPragmaTableEntry(llvm::StringRef Name,
                                        llvm::StringRef Value) {
  // A repeated name replaces the earlier value. Both strings are copied, so the caller's buffers
  // may go away afterwards.
  pragmaTable[TString(Name.data(), Name.size())] =
      TString(Value.data(), Value.size());
}
