#version 320 es
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
struct S { vec4 a; vec2 b; };
in VB { S s; vec4 c; } gi[];
out vec4 gc;
void main(){ for (int i = 0; i < 3; ++i) { S t = gi[i].s; gc = t.a + vec4(t.b, 0.0, 0.0) + gi[i].c; gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }
