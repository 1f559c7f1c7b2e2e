#version 300 es
precision mediump float;
in float f;
in vec4 w;
out vec4 fragColor;
void main() { fragColor = w * f; }
