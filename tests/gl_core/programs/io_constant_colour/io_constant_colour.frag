#version 300 es
precision highp float;
out vec4 fragColor;
void main() {
  fragColor = vec4(0.15, 0.35, 0.55, 0.85);
}
