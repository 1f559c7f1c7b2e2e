#version 300 es
precision highp float;
in float vT;
out vec4 fragColor;
void main() { fragColor = vec4(vT, 1.0, 0.0, 1.0); }
