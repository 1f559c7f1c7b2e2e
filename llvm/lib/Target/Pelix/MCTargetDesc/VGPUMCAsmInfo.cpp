//===- VGPUMCAsmInfo.cpp - Assembly information of the GPU ----------------===//

#include "MCTargetDesc/VGPUMCAsmInfo.h"

using namespace llvm;

// Fills the inherited MCAsmInfo fields from the triple text, whose prefix decides the pointer
// size; the callee-save slot copies that size, so the pointer size must be set first.
VGPUMCAsmInfo::VGPUMCAsmInfo(StringRef TripleText) {
  CodePointerSize = TripleText.starts_with("mk3_64") ? 8 : 4;
  CalleeSaveStackSlotSize = CodePointerSize;
  CommentString = ";";
  PrivateGlobalPrefix = ".L";
  PrivateLabelPrefix = ".L";
  Code16Directive = ".code\t16";
  Code32Directive = ".code\t32";
  Data64bitsDirective = nullptr;
  UsesELFSectionDirectiveForBSS = true;
  AlignmentIsInBytes = false;
  WeakRefDirective = "\t.weak\t";
  SupportsDebugInformation = true;
}
