#version 320 es
in vec4 p;
out VB { vec4 c; } v;
void main(){ v.c = p; gl_Position = p; }
