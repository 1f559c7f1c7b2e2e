//===- VCCOptionRoute.h - LLVM option strings of the second door -*- C++ -*-===//
#ifndef GL_CORE_VCCOPTIONROUTE_H
#define GL_CORE_VCCOPTIONROUTE_H

namespace vglc {
// Hands the second entry point the library's option parser; the library
// does so when it is loaded.
void installVCCOptionRoute();
} // namespace vglc

#endif // GL_CORE_VCCOPTIONROUTE_H
