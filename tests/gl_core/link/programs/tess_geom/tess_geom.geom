#version 320 es
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec2 eTexcoord[];
out vec2 gTexcoord;
void main() {
  for (int i = 0; i < 3; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gTexcoord = eTexcoord[i];
    EmitVertex();
  }
  EndPrimitive();
}
