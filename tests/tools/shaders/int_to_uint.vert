#version 300 es
// A strict GLSL ES compiler converts no int to uint on its own.
void main() {
  uint u = 7;
  gl_Position = vec4(float(u));
}
