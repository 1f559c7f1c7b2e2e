#version 310 es
in vec4 pos;
void main() { gl_Position = pos; }
