//===- VGLLinker.cpp - The linker of programs compiled from SPIR-V -------===//
#include "gl_core/link/VGLLinker.h"

using namespace vglc;

VGLLinker::~VGLLinker() = default;

unsigned VGLLinker::preLink() {
  return reportLinkStepNotAvailable(infoSink, StepSpirvPrograms);
}

unsigned VGLLinker::collectTransformFeedbackVaryings(uint32_t) {
  return reportLinkStepNotAvailable(infoSink, StepSpirvPrograms);
}
