#version 310 es
precision highp float;
layout(std430, binding = 1) buffer Data { vec4 c[4]; int n; } data;
out vec4 o;
void main() { o = data.c[data.n & 3]; }
