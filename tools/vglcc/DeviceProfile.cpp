//===- DeviceProfile.cpp - Query answers of a typical device --------------===//
#include "DeviceProfile.h"

namespace vglc_tools {

namespace {

// Limits at or above the OpenGL ES 3.2 minimums, as a mid-range part reports.
const DeviceAnswer Answers[] = {
    {256, {16}},   // MaxVertexAttribs
    {257, {256}},  // MaxVertexUniformVectors
    {258, {16}},   // MaxVaryingVectors
    {259, {16}},   // MaxVertexTextureImageUnits
    {260, {96}},   // MaxCombinedTextureImageUnits
    {261, {16}},   // MaxFragmentTextureImageUnits
    {262, {256}},  // MaxFragmentUniformVectors
    {263, {8}},    // MaxDrawBuffers
    {264, {24}},   // MaxUniformBuffers
    {265, {24}},   // MaxAtomicCounterBuffers
    {272, {24}},   // MaxBufferBlocks
    {273, {16}},   // MaxInputBlocks
    {274, {16}},   // MaxOutputBlocks
    {275, {16}},   // MaxVertexOutputVectors
    {276, {15}},   // MaxFragmentInputVectors
    {277, {static_cast<uint32_t>(-8)}}, // MinProgramTexelOffset
    {278, {7}},    // MaxProgramTexelOffset
    {279, {8}},    // MaxImageUnits
    {281, {16}},   // MaxTessControlTextureImageUnits
    {288, {16}},   // MaxTessEvaluationTextureImageUnits
    {289, {16}},   // MaxGeometryTextureImageUnits
    {290, {16}},   // MaxComputeTextureImageUnits
    {291, {0}},    // MaxVertexImageUniforms
    {292, {0}},    // MaxTessControlImageUniforms
    {293, {0}},    // MaxTessEvaluationImageUniforms
    {294, {0}},    // MaxGeometryImageUniforms
    {295, {4}},    // MaxFragmentImageUniforms
    {296, {4}},    // MaxComputeImageUniforms
    {297, {8}},    // MaxCombinedImageUniforms
    {304, {64}},   // MaxGeometryInputComponents
    {305, {64}},   // MaxGeometryOutputComponents
    {306, {1024}}, // MaxGeometryUniformComponents
    {307, {1024}}, // MaxGeometryTotalOutputComponents
    {308, {256}},  // MaxGeometryOutputVertices
    {309, {64}},   // MaxTessControlInputComponents
    {310, {64}},   // MaxTessControlOutputComponents
    {311, {1024}}, // MaxTessControlUniformComponents
    {312, {2048}}, // MaxTessControlTotalOutputComponents
    {313, {64}},   // MaxTessEvaluationInputComponents
    {320, {64}},   // MaxTessEvaluationOutputComponents
    {321, {1024}}, // MaxTessEvaluationUniformComponents
    {322, {120}},  // MaxTessPatchComponents
    {323, {32}},   // MaxPatchVertices
    {324, {64}},   // MaxTessGenLevel
    {325, {16}},   // MaxCombinedShaderOutputResources
    {326, {16}},   // MaxViewports
    {327, {8}},    // MaxClipDistances
    {519, {8}},    // MaxCullDistances
    {520, {8}},    // MaxCombinedClipAndCullDistances
    {328, {1024}}, // MaxComputeUniformComponents
    {329, {0}},    // MaxVertexAtomicCounters
    {336, {0}},    // MaxTessControlAtomicCounters
    {337, {0}},    // MaxTessEvaluationAtomicCounters
    {338, {0}},    // MaxGeometryAtomicCounters
    {339, {8}},    // MaxFragmentAtomicCounters
    {340, {8}},    // MaxComputeAtomicCounters
    {341, {8}},    // MaxCombinedAtomicCounters
    {342, {0}},    // MaxVertexAtomicCounterBuffers
    {343, {0}},    // MaxTessControlAtomicCounterBuffers
    {344, {0}},    // MaxTessEvaluationAtomicCounterBuffers
    {345, {0}},    // MaxGeometryAtomicCounterBuffers
    {352, {1}},    // MaxFragmentAtomicCounterBuffers
    {353, {1}},    // MaxComputeAtomicCounterBuffers
    {354, {1}},    // MaxCombinedAtomicCounterBuffers
    {355, {1}},    // MaxAtomicCounterBindings
    {356, {32}},   // MaxAtomicCounterBufferSize
    {357, {4}},    // MaxTransformFeedbackBuffers
    {359, {64}},   // MaxTransformFeedbackInterleavedComponents
    {360, {1024}}, // MaxUniformLocations
    {361, {24}},   // MaxComputeBufferBlocks
    {368, {65536}},     // MaxUniformBlockSize
    {369, {134217728}}, // MaxBufferBlockSize
    {370, {4}},         // MaxSamples
    {371, {32768}},     // MaxComputeSharedMemorySize
    {372, {1024}},      // MaxComputeWorkGroupInvocations
    {377, {1}},         // MaxDualSourceDrawBuffersEXT
    {400, {65535, 65535, 65535}}, // MaxComputeWorkGroupCount
    {401, {1024, 1024, 64}},      // MaxComputeWorkGroupSize
    // Extension settings: all offered.
    {512, {1}}, {513, {1}}, {516, {1}}, {517, {1}}, {521, {1}}, {522, {1}},
    {523, {1}}, {524, {1}}, {525, {1}}, {526, {1}}, {527, {1}}, {528, {1}},
    {529, {1}}, {530, {1}}, {531, {1}}, {532, {1}}, {533, {1}}, {534, {1}},
    {535, {1}}, {536, {1}}, {537, {1}}, {538, {1}}, {539, {1}}, {540, {1}},
    {541, {1}}, {542, {1}}, {543, {1}}, {544, {1}}, {545, {1}}, {546, {1}},
    {547, {1}}, {548, {1}}, {552, {1}}, {553, {1}}, {554, {1}}, {555, {1}},
};

} // namespace

const DeviceAnswer *typicalDeviceAnswers(size_t &Count) {
  Count = sizeof(Answers) / sizeof(Answers[0]);
  return Answers;
}

int answerTypicalDeviceQuery(uint32_t Id, VGLC_QUERY_RECORD *Record) {
  for (const DeviceAnswer &A : Answers) {
    if (A.Id != Id)
      continue;
    for (int I = 0; I < 3; ++I)
      Record->value[I] = A.Value[I];
    return 0;
  }
  for (int I = 0; I < 3; ++I)
    Record->value[I] = 0;
  return 0;
}

} // namespace vglc_tools
