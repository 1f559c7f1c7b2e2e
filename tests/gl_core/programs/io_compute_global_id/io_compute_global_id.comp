#version 310 es
layout(local_size_x = 4, local_size_y = 2) in;
layout(std430, binding = 0) buffer Out { uvec4 ids[]; };
void main() {
  uint i = gl_GlobalInvocationID.y * 8u + gl_GlobalInvocationID.x;
  ids[i] = uvec4(gl_GlobalInvocationID, 7u);
}
