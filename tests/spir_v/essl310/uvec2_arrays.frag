#version 310 es
// Constant indexes into uniform, local, input and constructed uvec2 arrays.
precision mediump float;
uniform uvec2 u[2];
flat in uvec2 v[2];
layout(location = 0) out vec4 c;
void main() {
  uvec2 l[3];
  l[0] = u[0];
  l[1] = v[1];
  l[2] = uvec2[2](uvec2(3u), uvec2(4u, 5u))[1];
  c = vec4(float(u[1].x), float(v[0].y), float(l[2].y), float(l[1].x + l[0].y));
}
