#version 300 es
// gl_VertexID beside three attribute groups, two of them read only on one
// side of a branch.
in vec4 aColor;
in vec3 aPosition;
in vec3 aNormal;
uniform float uInfluence;
out vec4 vColor;
void main() {
  vec4 c = aColor * 0.5;
  vec3 p = vec3(0.25);
  if (uInfluence != 0.0) {
    c *= uInfluence;
    p = aPosition + aNormal * (float(gl_VertexID) * uInfluence);
  }
  vColor = c + vec4(float(gl_VertexID), 0.0, 0.0, 1.0);
  gl_Position = vec4(p, 1.0);
}
