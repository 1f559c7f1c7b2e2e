#version 310 es
// Per-vertex outputs by invocation and patch levels written in a loop.
#extension GL_EXT_tessellation_shader : require
layout(vertices = 3) out;
layout(location = 0) in vec2 tin[];
layout(location = 0) out vec2 tout[];
void main() {
  tout[gl_InvocationID] = tin[gl_InvocationID];
  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
  if (gl_InvocationID == 0) {
    for (int i = 0; i < 3; ++i)
      gl_TessLevelOuter[i] = float(i + 1);
    gl_TessLevelInner[0] = 2.0;
  }
}
