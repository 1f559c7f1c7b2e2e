#version 310 es
layout(local_size_x = 128) in;
layout(rgba32f, binding = 0) uniform highp writeonly image2D result;
shared vec4 tile[1024];
shared vec4 spill[1024];
void main() {
  uint i = gl_LocalInvocationIndex;
  tile[i] = vec4(float(i));
  spill[i + 512u] = vec4(1.0);
  barrier();
  imageStore(result, ivec2(int(i), 0), tile[127u - i] + spill[i + 512u]);
}
