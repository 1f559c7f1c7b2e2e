#version 320 es
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texcoord;
out vec2 vTexcoord;
void main() {
  gl_Position = position;
  vTexcoord = texcoord;
}
