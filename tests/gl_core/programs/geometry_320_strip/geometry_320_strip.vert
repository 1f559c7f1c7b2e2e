#version 320 es
in vec4 position;
out vec4 vColor;
void main() {
  gl_Position = position;
  vColor = position * 0.5 + 0.5;
}
