#version 320 es
layout(quads) in;
in vec2 cTexcoord[];
out vec2 eTexcoord;
void main() {
  vec2 c = gl_TessCoord.xy;
  vec4 a = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, c.x);
  vec4 b = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, c.x);
  gl_Position = mix(a, b, c.y);
  eTexcoord = mix(mix(cTexcoord[0], cTexcoord[1], c.x), mix(cTexcoord[3], cTexcoord[2], c.x), c.y);
}
