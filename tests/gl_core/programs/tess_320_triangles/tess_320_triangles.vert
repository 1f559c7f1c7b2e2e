#version 320 es
in vec4 position;
out vec3 vNormal;
void main() {
  gl_Position = position;
  vNormal = normalize(position.xyz + vec3(1.0));
}
