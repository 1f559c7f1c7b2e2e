#version 320 es
layout(vertices = 4) out;
in vec2 vTexcoord[];
out vec2 cTexcoord[];
patch out float weight;
uniform float level;
uniform int edges;
void main() {
  cTexcoord[gl_InvocationID] = vTexcoord[gl_InvocationID];
  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
  if (gl_InvocationID == 0) {
    for (int i = 0; i < edges; ++i)
      gl_TessLevelOuter[i] = level;
    gl_TessLevelInner[0] = level;
    gl_TessLevelInner[1] = level;
    weight = level * 0.5;
  }
}
