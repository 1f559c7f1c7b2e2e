#version 300 es
precision mediump float;
in highp vec4 aPosition;
uniform int uIndex;
out float f;
out vec4 w;
void main() {
  int k = abs(uIndex) % 3;
  vec4 v = vec4(1.0, 2.0, 3.0, 4.0);
  v[k + 1] = 5.0;
  vec4 u = vec4(float(k));
  u[k] += 7.0;
  f = 1.0 - distance(v, vec4(1.0, 5.0, 3.0, 4.0));
  w = v * 10.0 + u;
  gl_Position = aPosition;
}
