#version 300 es
precision mediump float;
uniform float uA;
out vec4 fragColor;
void main() {
  float s = 0.0;
  for (int i = 0; i < 4; ++i)
    s += uA * float(i);
  fragColor = vec4(s);
}
