#version 310 es
// The patch's vertices summed in a loop.
#extension GL_EXT_tessellation_shader : require
layout(triangles, equal_spacing, ccw) in;
layout(location = 0) in vec2 tin[];
layout(location = 0) out vec2 t;
void main() {
  vec4 p = vec4(0.0);
  vec2 s = vec2(0.0);
  for (int i = 0; i < 3; ++i) {
    p += gl_TessCoord[i] * gl_in[i].gl_Position;
    s += gl_TessCoord[i] * tin[i];
  }
  gl_Position = p;
  t = s;
}
