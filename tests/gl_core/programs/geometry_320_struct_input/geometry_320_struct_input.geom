#version 320 es
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
struct S { vec4 a; vec2 b; };
in S vs[];
out vec4 gc;
void main(){ for (int i = 0; i < 3; ++i) { S s = vs[i]; gc = s.a + vec4(s.b, 0.0, 0.0); gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }
