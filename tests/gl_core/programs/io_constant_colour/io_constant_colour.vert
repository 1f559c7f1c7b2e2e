#version 300 es
in vec4 aPosition;
void main() {
  gl_Position = aPosition;
}
