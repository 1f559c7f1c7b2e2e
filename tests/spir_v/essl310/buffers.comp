#version 310 es
// A storage block with uvec2 and three-level arrays, read whole and by
// constant and dynamic indexes, and an atomic on a member.
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer Data {
  uvec2 pairs[4];
  float grid[2][1][3];
  uint sum;
} d;
void main() {
  uint i = gl_LocalInvocationID.x;
  uvec2 p = d.pairs[1] + d.pairs[i % 4u];
  float g[2][1][3] = d.grid;
  atomicAdd(d.sum, p.x + uint(g[1][0][2]) + uint(d.grid[i % 2u][0][1]));
}
