#version 310 es
layout(local_size_x = 64) in;
layout(r32ui, binding = 0) uniform highp writeonly uimage2D result;
shared uint tile[64];
shared vec3 scale;
void main() {
  uint i = gl_LocalInvocationIndex;
  tile[i] = i * 3u;
  if (i == 0u)
    scale = vec3(2.0);
  barrier();
  imageStore(result, ivec2(int(i), 0), uvec4(tile[63u - i] * uint(scale.x)));
}
