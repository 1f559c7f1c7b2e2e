#version 310 es
precision highp float;
layout(std430, binding = 1) buffer Cnt { uint n; } cnt;
layout(std430, binding = 2) buffer Data { vec4 c[4]; int n; float tail[]; } data;
out vec4 o;
void main() {
  o = data.c[data.n & 3] + vec4(data.tail[data.n]);
  data.tail[0] = float(data.tail.length());
  atomicOr(cnt.n, 2u);
}
