#version 320 es
layout(vertices = 2) out;
in vec2 vTexcoord[];
out vec2 cTexcoord[];
uniform float level;
void main() {
  cTexcoord[gl_InvocationID] = vTexcoord[gl_InvocationID];
  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
  if (gl_InvocationID == 0) {
    gl_TessLevelOuter[0] = level;
    gl_TessLevelOuter[1] = level;
    gl_TessLevelOuter[2] = level;
    gl_TessLevelOuter[3] = level;
    gl_TessLevelInner[0] = level;
    gl_TessLevelInner[1] = level;
  }
}
