#version 300 es
// Linear to sRGB: both branches of the conversion, picked per channel.
precision highp float;
in vec3 vColour;
out vec4 fragColor;
void main() {
  vec3 c = clamp(vColour, 0.0, 1.0);
  vec3 high = 1.055 * pow(c, vec3(0.41667)) - 0.055;
  vec3 low = c * 12.92;
  fragColor = vec4(mix(high, low, vec3(lessThanEqual(c, vec3(0.0031308)))), 1.0);
}
