//===- InterfacePairs.h - Link errors that name both stages -----*- C++ -*-===//
//
// A mismatch between an output of one stage and the input of the next is
// reported with what each stage declares, so that the user sees both sides.
//
//===----------------------------------------------------------------------===//
#ifndef VGLC_GL_CORE_LINK_INTERFACEPAIRS_H
#define VGLC_GL_CORE_LINK_INTERFACEPAIRS_H

#include "vglc/vglc.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>

class TInfoSink;

namespace vglc {

class LinkRequest;

// What two stages declare for one variable: " (Vertex output: GL_FLOAT_VEC4
// High, Fragment input: GL_FLOAT_VEC3 High)" for an output (Direction
// "output") and the input that reads it, " (Vertex shader: ..., Fragment
// shader: ...)" for the records of a resource (any other direction).
std::string describeInterfacePair(llvm::StringRef Direction,
                                  const VGLC_GLSL_SYMBOL &First,
                                  uint32_t FirstStage,
                                  const VGLC_GLSL_SYMBOL &Second,
                                  uint32_t SecondStage);

// The interface error line of Code ("Error: " Direction " " Name and the
// code's message) followed by describeInterfacePair, appended to Sink and
// printed through the request's callback.
void reportInterfacePairError(TInfoSink *Sink, const LinkRequest *Req,
                              unsigned Code, llvm::StringRef Direction,
                              llvm::StringRef Name,
                              const VGLC_GLSL_SYMBOL &First,
                              uint32_t FirstStage,
                              const VGLC_GLSL_SYMBOL &Second,
                              uint32_t SecondStage);

} // namespace vglc

#endif
