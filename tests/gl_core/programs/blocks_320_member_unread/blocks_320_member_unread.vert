#version 320 es
in vec4 p;
out VB { vec4 c; vec4 d; } v;
void main(){ v.c = p; v.d = p; gl_Position = p; }
