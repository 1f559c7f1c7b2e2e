#version 310 es
#extension GL_OES_shader_image_atomic : require
// Image atomics on an r32ui image, and a buffer counter of the texels
// reset.
layout(local_size_x = 4, local_size_y = 4) in;
layout(r32ui, binding = 0) coherent uniform highp uimage2D counts;
layout(std430, binding = 1) buffer Params { uint threshold; uint reset; } params;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  uint before = imageAtomicAdd(counts, p, 1u);
  if (before >= params.threshold) {
    imageAtomicExchange(counts, p, 0u);
    atomicAdd(params.reset, 1u);
  }
  imageAtomicMin(counts, p, 1000u);
  imageAtomicCompSwap(counts, p, 7u, 8u);
  memoryBarrierImage();
}
