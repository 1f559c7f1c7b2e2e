#version 300 es
precision highp float;
in vec4 v;
out vec4 c;
void main() { c = v; }
