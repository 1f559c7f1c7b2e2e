#version 320 es
precision mediump float;
in vec3 eNormal;
out vec4 color;
void main() { color = vec4(eNormal * 0.5 + 0.5, 1.0); }
