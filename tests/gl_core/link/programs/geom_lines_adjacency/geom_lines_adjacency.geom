#version 320 es
layout(lines_adjacency) in;
layout(line_strip, max_vertices = 4) out;
in vec2 vTexcoord[];
out vec2 gTexcoord;
void main() {
  for (int i = 0; i < 4; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gTexcoord = vTexcoord[i];
    EmitVertex();
  }
  EndPrimitive();
}
