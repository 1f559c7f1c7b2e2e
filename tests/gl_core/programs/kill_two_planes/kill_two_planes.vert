#version 300 es
in vec4 aPosition;
in vec3 aClip;
in vec4 aColor;
out vec3 vClip;
out vec4 vColor;
void main() {
  vClip = aClip;
  vColor = aColor;
  gl_Position = aPosition;
}
