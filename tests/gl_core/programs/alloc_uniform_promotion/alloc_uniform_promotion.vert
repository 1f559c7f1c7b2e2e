#version 300 es
in vec4 aPosition;
in vec4 aColor;
in vec4 aNormal;
out vec4 vColor;
out vec4 vNormal;
out vec4 vTangent;
out vec4 vView;
void main() {
  vColor = aColor;
  vNormal = aNormal;
  vTangent = aNormal.yzwx * aColor;
  vView = aPosition - aColor;
  gl_Position = aPosition;
}
