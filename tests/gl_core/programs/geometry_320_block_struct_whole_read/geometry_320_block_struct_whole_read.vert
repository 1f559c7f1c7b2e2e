#version 320 es
struct S { vec4 a; vec2 b; };
in vec4 p;
out VB { S s; vec4 c; } vo;
void main(){ vo.s.a = p; vo.s.b = p.xy; vo.c = p; gl_Position = p; }
