#version 320 es
precision mediump float;
in vec4 gColor;
out vec4 color;
void main() { color = gColor; }
