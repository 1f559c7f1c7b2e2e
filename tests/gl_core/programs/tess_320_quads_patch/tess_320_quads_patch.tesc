#version 320 es
// A per-patch output read by the evaluation stage (ESSL 3.20, 4.3.4, 4.3.6).
layout(vertices = 4) out;
patch out vec4 patchColor;
void main() {
  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
  if (gl_InvocationID == 0) {
    patchColor = vec4(0.2, 0.4, 0.6, 1.0);
    for (int i = 0; i < 4; ++i)
      gl_TessLevelOuter[i] = 2.0;
    gl_TessLevelInner[0] = 2.0;
    gl_TessLevelInner[1] = 2.0;
  }
}
