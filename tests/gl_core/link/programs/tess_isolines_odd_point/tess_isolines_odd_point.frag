#version 320 es
precision mediump float;
in vec2 eTexcoord;
layout(location = 0) out vec4 color;
void main() { color = vec4(eTexcoord, 0.0, 1.0); }
