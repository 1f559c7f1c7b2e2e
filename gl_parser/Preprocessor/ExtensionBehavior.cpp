//===- ExtensionBehavior.cpp - What an #extension directive does ----------===//
//
// Applies one #extension directive to the parse context's extension state:
// the rows that enabling and disabling an extension affect, the stage and
// version each row allows, the rows that ESSL 3.20 makes core, and the
// special name all. Warnings go straight to the info sink and do not fail
// the compile.
//
//===----------------------------------------------------------------------===//
#include "gl_parser/Include/ExtensionTable.h"
#include "gl_parser/Preprocessor/CppStruct.h"
#include "gl_parser/Preprocessor/ParseContextBase.h"

#include <cstring>
#include <string>

int TCppContext::parseExtensionBehavior(const char *Behavior) {
  if (std::strcmp(Behavior, "require") == 0)
    return EBhRequire;
  if (std::strcmp(Behavior, "enable") == 0)
    return EBhEnable;
  if (std::strcmp(Behavior, "disable") == 0)
    return EBhDisable;
  if (std::strcmp(Behavior, "warn") == 0)
    return EBhWarn;
  CPPShInfoLogMsg(*this,
                  std::string("behavior '") + Behavior + "' is not supported");
  return EBhDisable;
}

void TCppContext::updateExtensionBehavior(const char *Name,
                                          const char *BehaviorWord) {
  int Behavior = parseExtensionBehavior(BehaviorWord);
  if (!parseContext)
    return;
  TParseContextBase &PC = *parseContext;
  int Stage = PC.getShaderStage();
  uint64_t StageBit = Stage >= 0 && Stage < 64 ? uint64_t(1) << Stage : 0;

  if (std::strcmp(Name, "all") == 0) {
    if (Behavior == EBhRequire || Behavior == EBhEnable) {
      CPPShInfoLogMsg(*this,
                      "extension 'all' cannot have 'require' or 'enable' "
                      "behavior");
      return;
    }
    uint64_t Enabled = PC.getEnabledExtensions();
    for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
      const TExtensionInfo &E = extensionTable[Row];
      if (versionExtensions & E.bit)
        continue;
      if (E.stageMask & StageBit) {
        PC.setExtensionBehavior(Row, Behavior);
        continue;
      }
      warn(std::string("extension '") + Name +
           "' can not be activated for current shader type");
      PC.setExtensionBehavior(Row, EBhDisable);
      Enabled &= ~E.bit;
    }
    if (Behavior == EBhDisable)
      Enabled = versionExtensions;
    PC.setEnabledExtensions(Enabled);
    return;
  }

  const uint8_t *Available = PC.getExtensionAvailability();
  int Found = -1;
  for (unsigned Row = 0; Available && Row < kExtensionCount; ++Row)
    if (Available[Row] && std::strcmp(Name, extensionTable[Row].name) == 0) {
      Found = int(Row);
      break;
    }
  if (Found < 0) {
    std::string Message =
        std::string("extension '") + Name + "' is not supported";
    if (Behavior == EBhRequire)
      CPPShInfoLogMsg(*this, Message);
    else
      warn(Message);
    return;
  }

  const TExtensionInfo &E = extensionTable[Found];
  if (!(E.stageMask & StageBit) || !(E.versionBits & versionMask) ||
      (versionExtensions & E.bit))
    return;

  uint64_t Enabled = PC.getEnabledExtensions();
  if (Behavior != EBhDisable) {
    for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
      const TExtensionInfo &R = extensionTable[Row];
      if ((E.enableSet & R.bit) && (R.stageMask & StageBit)) {
        Enabled |= R.bit;
        PC.setExtensionBehavior(Row, Behavior);
      }
    }
    PC.setEnabledExtensions(Enabled);
    if (Found == 24)
      PC.setImplicitConversionsEnabled(true);
    if (Found == 37)
      PC.setFramebufferFetchRateEnabled(true);
    return;
  }
  if (Found == 24)
    PC.setImplicitConversionsEnabled(false);
  for (unsigned Row = 0; Row < kExtensionCount; ++Row) {
    const TExtensionInfo &R = extensionTable[Row];
    if ((E.disableSet & R.bit) && (R.stageMask & StageBit)) {
      Enabled &= ~R.bit;
      PC.setExtensionBehavior(Row, EBhDisable);
    }
  }
  PC.setEnabledExtensions(Enabled);
}
