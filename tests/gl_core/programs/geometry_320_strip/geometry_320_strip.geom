#version 320 es
// Triangles in, a strip of four vertices out (ESSL 3.20, 4.4.2.2).
layout(triangles) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 vColor[];
out vec4 gColor;
void main() {
  for (int i = 0; i < 3; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gColor = vColor[i];
    EmitVertex();
  }
  gl_Position = gl_in[0].gl_Position + vec4(0.1, 0.0, 0.0, 0.0);
  gColor = vColor[0];
  EmitVertex();
  EndPrimitive();
}
