//===- LinkRequestChecks.h - What a link request must hold -------*- C++ -*-===//
#ifndef GL_CORE_LINK_LINKREQUESTCHECKS_H
#define GL_CORE_LINK_LINKREQUESTCHECKS_H

#include "vglc/vglc.h"

class TInfoSink;

namespace vglc {

// Checks the shader list and the request of a link before a linker is built
// on them. 0 when they can be linked; otherwise appends one "Error: " line
// naming the misuse and its field and returns 4.
unsigned checkLinkRequest(unsigned Count,
                          VGLC_SRCSHADER_IRSHADER *const *Shaders,
                          const VGLC_LINKPROGRAM_DATA &Data, TInfoSink &Sink);

} // namespace vglc

#endif // GL_CORE_LINK_LINKREQUESTCHECKS_H
