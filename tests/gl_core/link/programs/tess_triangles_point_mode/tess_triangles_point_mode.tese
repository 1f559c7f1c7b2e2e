#version 320 es
layout(triangles,equal_spacing,point_mode) in;
in vec2 cTexcoord[];
out vec2 eTexcoord;
void main() {
  vec3 c = gl_TessCoord;
  gl_Position = c.x * gl_in[0].gl_Position + c.y * gl_in[1].gl_Position + c.z * gl_in[2].gl_Position;
  eTexcoord = c.x * cTexcoord[0] + c.y * cTexcoord[1] + c.z * cTexcoord[2];
}
