#version 320 es
layout(lines) in;
layout(line_strip, max_vertices = 2) out;
in vec2 vTexcoord[];
out vec2 gTexcoord;
void main() {
  for (int i = 0; i < 2; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gTexcoord = vTexcoord[i];
    EmitVertex();
  }
  EndPrimitive();
}
