#version 310 es
precision highp float;
flat in uvec4 k;
out vec4 o;
uint sum(uvec4 v) { return v.x + v.y + v.z + v.w; }
void main(){ o = vec4(float(sum(k))); }
