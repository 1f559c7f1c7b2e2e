#version 320 es
in vec4 p;
out VB { vec4 c; float f; } vo;
void main(){ vo.c = p; vo.f = p.x; gl_Position = p; }
