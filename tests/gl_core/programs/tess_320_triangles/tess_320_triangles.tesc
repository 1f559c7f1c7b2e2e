#version 320 es
// Three control points, levels from the first invocation (ESSL 3.20, 4.4.1.2).
layout(vertices = 3) out;
in vec3 vNormal[];
out vec3 cNormal[];
void main() {
  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
  cNormal[gl_InvocationID] = vNormal[gl_InvocationID];
  if (gl_InvocationID == 0) {
    gl_TessLevelOuter[0] = 4.0;
    gl_TessLevelOuter[1] = 4.0;
    gl_TessLevelOuter[2] = 4.0;
    gl_TessLevelInner[0] = 3.0;
  }
}
