#version 300 es
void main() {
  float a = missing_one;
  gl_Position = vec4(missing_two);
}
