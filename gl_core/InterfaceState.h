//===- InterfaceState.h - Process state of the exported interface -*- C++ -*-===//
#ifndef GL_CORE_INTERFACESTATE_H
#define GL_CORE_INTERFACESTATE_H

#include "llvm/VGPU/ClientHandles.h"

namespace vglc {

// The version pair is the project's version (the build defines it).
#if !defined(VGLC_VERSION_MAJOR) || !defined(VGLC_VERSION_MINOR)
#error "VGLC_VERSION_MAJOR and VGLC_VERSION_MINOR come from the build"
#endif
constexpr unsigned CompilerVersionMajor = VGLC_VERSION_MAJOR;
constexpr unsigned CompilerVersionMinor = VGLC_VERSION_MINOR;
// Build label of the binary formats, printed by the compile dump.
constexpr const char *BuildLabel = "EV031.27.05.01";

// Switches the interface into multithreaded mode under the first-use mutex
// and registers the at-exit routine that switches it off again (once).
void enterMultithreadedMode();
bool isMultithreadedMode();

} // namespace vglc

#endif // GL_CORE_INTERFACESTATE_H
