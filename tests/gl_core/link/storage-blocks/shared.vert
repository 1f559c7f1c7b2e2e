#version 310 es
layout(std430, binding = 0) readonly buffer Pos { vec4 p[]; } pos;
layout(std430, binding = 1) buffer Cnt { uint n; } cnt;
void main() { gl_Position = pos.p[gl_VertexID]; atomicAdd(cnt.n, 1u); }
