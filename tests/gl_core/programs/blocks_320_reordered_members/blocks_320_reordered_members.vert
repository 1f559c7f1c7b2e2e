#version 320 es
out VB { vec4 c; vec4 d; } v;
in vec4 p;
void main(){ v.c = p; v.d = p; gl_Position = p; }
