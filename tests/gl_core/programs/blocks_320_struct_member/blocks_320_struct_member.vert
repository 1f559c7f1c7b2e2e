#version 320 es
struct S { vec4 a; float b; };
in vec4 p;
out VB { S s; vec2 t; } v;
void main(){ v.s.a = p; v.s.b = p.y; v.t = p.xy; gl_Position = p; }
