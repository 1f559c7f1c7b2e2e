#version 320 es
layout(isolines,equal_spacing) in;
in vec2 cTexcoord[];
out vec2 eTexcoord;
void main() {
  float t = gl_TessCoord.x;
  gl_Position = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t) + vec4(0.0, gl_TessCoord.y, 0.0, 0.0);
  eTexcoord = mix(cTexcoord[0], cTexcoord[1], t);
}
