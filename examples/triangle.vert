#version 300 es
in vec4 aPosition;
in vec2 aTexCoord;
uniform mat4 uMvp;
out vec2 vTexCoord;
void main() {
  vTexCoord = aTexCoord;
  gl_Position = uMvp * aPosition;
}
