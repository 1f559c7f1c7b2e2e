#version 320 es
layout(triangles_adjacency) in;
layout(triangle_strip, max_vertices = 6) out;
in vec2 vTexcoord[];
out vec2 gTexcoord;
void main() {
  for (int i = 0; i < 6; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gTexcoord = vTexcoord[i];
    EmitVertex();
  }
  EndPrimitive();
}
