#version 320 es
precision highp float;
struct S { vec4 a; float b; };
in VB { S s; vec2 t; } w;
out vec4 o;
void main(){ o = w.s.a * w.s.b + vec4(w.t, 0.0, 0.0); }
