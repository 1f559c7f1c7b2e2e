#version 300 es
// A uniform branch whose one arm reads two literals; both uniforms are
// floats, so the default block's descriptor is one of float loads.
precision highp float;
uniform float uB;
uniform float uScale;
in float vV;
out vec4 fragColor;
void main() {
  float r;
  if (uScale > 0.5)
    r = uB * 2.0 + 1.0;
  else
    r = uB + vV;
  fragColor = vec4(r, vV, 0.0, 1.0);
}
