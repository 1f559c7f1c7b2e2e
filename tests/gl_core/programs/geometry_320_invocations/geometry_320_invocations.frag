#version 320 es
precision mediump float;
in float gInvocation;
out vec4 color;
void main() { color = vec4(gInvocation / 4.0); }
