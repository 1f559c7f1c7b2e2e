#version 300 es
in vec4 aPosition;
in vec4 aColor;
in ivec2 aIds;
out vec4 vColor;
flat out ivec2 vIds;
void main() {
  vColor = aColor;
  vIds = aIds;
  gl_Position = aPosition;
}
