#version 310 es
// Emits in a loop over gl_in, and a structure loaded whole from an input
// array.
#extension GL_EXT_geometry_shader : require
layout(triangles) in;
layout(triangle_strip, max_vertices = 6) out;
struct V {
  vec4 p;
  vec2 t;
};
layout(location = 0) in V vin[];
layout(location = 0) out vec2 t;
void main() {
  for (int i = 0; i < 3; ++i) {
    gl_Position = gl_in[i].gl_Position;
    t = vec2(0.0);
    EmitVertex();
  }
  EndPrimitive();
  for (int i = 0; i < 3; ++i) {
    V v = vin[i];
    gl_Position = v.p;
    t = v.t;
    EmitVertex();
  }
  EndPrimitive();
}
