#version 320 es
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in VB { float f; vec4 c; } gi[];
out GB { vec4 c; } go;
void main(){ for (int i = 0; i < 3; ++i) { go.c = gi[i].c * gi[i].f; gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }
