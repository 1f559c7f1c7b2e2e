#version 320 es
struct S { vec4 a; vec2 b; };
in vec4 p;
out S vs;
void main(){ vs.a = p; vs.b = p.xy; gl_Position = p; }
