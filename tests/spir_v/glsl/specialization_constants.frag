#version 310 es
// Specialisation constants in a fragment shader: the number of taps and a
// threshold below which a fragment is discarded.
precision highp float;
layout(constant_id = 4) const int taps = 4;
layout(constant_id = 5) const float threshold = 0.25;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
layout(binding = 0) uniform sampler2D tex;

void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < taps; ++i)
    sum += texture(tex, uv + vec2(float(i) * 0.01, 0.0)) / float(taps);
  if (sum.a < threshold)
    discard;
  colour = sum;
}
