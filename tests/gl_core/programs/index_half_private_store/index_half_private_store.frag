#version 300 es
precision mediump float;
uniform int uIndex;
out vec4 fragColor;
void put(out float f) { f = 5.5; }
void main() {
  vec4 v = vec4(1.0, 2.0, 3.0, 4.0);
  put(v[abs(uIndex) % 4]);
  fragColor = v;
}
