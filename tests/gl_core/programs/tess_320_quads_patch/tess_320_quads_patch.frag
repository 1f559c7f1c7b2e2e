#version 320 es
precision mediump float;
in vec4 eColor;
out vec4 color;
void main() { color = eColor; }
