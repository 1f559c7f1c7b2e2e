#version 320 es
// Instanced geometry shader: gl_InvocationID picks the layer offset
// (ESSL 3.20, 4.4.2.1, 7.1.3).
layout(points, invocations = 4) in;
layout(points, max_vertices = 1) out;
out float gInvocation;
void main() {
  gl_Position = gl_in[0].gl_Position + vec4(float(gl_InvocationID) * 0.25, 0.0, 0.0, 0.0);
  gInvocation = float(gl_InvocationID);
  EmitVertex();
}
