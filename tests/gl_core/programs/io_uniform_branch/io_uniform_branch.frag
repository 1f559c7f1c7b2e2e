#version 300 es
precision highp float;
uniform float uB;
out vec4 fragColor;
void main() {
  float x = uB;
  if (uB > 0.5)
    x = uB * 3.7 + 1.3;
  fragColor = vec4(x, x, x, 1.0);
}
