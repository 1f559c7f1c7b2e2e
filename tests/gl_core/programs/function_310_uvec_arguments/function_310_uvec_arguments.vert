#version 310 es
in vec4 p;
flat out uvec4 k;
uvec3 twice(uvec3 a) { return a * 2u; }
uvec4 mixu(uvec4 a, uvec4 b) { return a ^ b; }
void main(){ uvec3 t = twice(uvec3(p.xyz)); k = mixu(uvec4(t, 1u), uvec4(3u)); gl_Position = p; }
