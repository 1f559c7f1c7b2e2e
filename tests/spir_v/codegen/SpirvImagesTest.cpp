//===- SpirvImagesTest.cpp - Image and sampler instructions ----------------===//
#include "llvm/VGPU/VGPUCommon.h"

#include "SpirvTestSupport.h"

#include <gtest/gtest.h>

using namespace vglc_spirv_test;

using SpirvImages = SpirvFixture;
