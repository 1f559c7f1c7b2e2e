#version 300 es
in vec4 aPos;
in float aI;
out float vT;
void main() {
  const float t[8] = float[](0.5, -1.25, 2.0, 3.5, -4.0, 0.75, 6.0, -7.5);
  vT = t[clamp(int(aI * 4.0), 0, 7)];
  gl_Position = aPos;
}
