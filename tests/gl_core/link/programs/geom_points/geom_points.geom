#version 320 es
layout(points) in;
layout(points, max_vertices = 1) out;
in vec2 vTexcoord[];
out vec2 gTexcoord;
void main() {
  for (int i = 0; i < 1; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gTexcoord = vTexcoord[i];
    EmitVertex();
  }
  EndPrimitive();
}
