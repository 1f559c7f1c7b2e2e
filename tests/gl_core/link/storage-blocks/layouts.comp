#version 310 es
layout(local_size_x = 2) in;
struct L { mat3 m; bool f; ivec2 q[3]; };
layout(std140, binding = 0) buffer A { mat4 m; L l[2]; bvec3 b; } a;
layout(std430, binding = 1) buffer B { highp uint w[]; } b[3];
layout(std430, binding = 3) writeonly buffer C { vec3 r[]; } c;
void main() {
  uint i = gl_LocalInvocationIndex;
  c.r[i] = (a.m * vec4(a.l[i].m[1], 1.0)).xyz;
  if (a.l[1].f && a.b.y) a.l[0].q[i] = ivec2(3);
  b[1].w[i] = uint(b[0].w.length()) + atomicMin(b[2].w[0], i);
}
