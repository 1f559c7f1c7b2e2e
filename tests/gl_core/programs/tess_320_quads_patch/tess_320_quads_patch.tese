#version 320 es
layout(quads, fractional_odd_spacing, cw) in;
patch in vec4 patchColor;
out vec4 eColor;
void main() {
  vec2 uv = gl_TessCoord.xy;
  vec4 a = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, uv.x);
  vec4 b = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, uv.x);
  gl_Position = mix(a, b, uv.y);
  eColor = patchColor;
}
