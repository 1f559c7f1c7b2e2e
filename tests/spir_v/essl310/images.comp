#version 310 es
// Image loads, stores and atomics with shared memory and a barrier.
#extension GL_OES_shader_image_atomic : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, r32ui) uniform highp uimage2D counts;
layout(binding = 1, rgba8) uniform readonly highp image2D src;
layout(binding = 2, rgba8) uniform writeonly highp image2D dst;
shared uint total[64];
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  vec4 t = imageLoad(src, p);
  total[gl_LocalInvocationIndex] = uint(t.x * 255.0);
  barrier();
  uint s = 0u;
  for (uint i = 0u; i < 64u; ++i)
    s += total[i];
  imageAtomicAdd(counts, p, s);
  imageStore(dst, p, t.bgra);
}
