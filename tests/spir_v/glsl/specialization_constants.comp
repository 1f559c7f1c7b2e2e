#version 310 es
// Specialisation constants: the workgroup width, a scale and a switch
// chosen when the pipeline is built.
layout(local_size_x_id = 0, local_size_y = 1) in;
layout(constant_id = 1) const int scale = 3;
layout(constant_id = 2) const bool doubled = false;
layout(constant_id = 3) const float bias = 0.5;
layout(std430, binding = 0) buffer Data { float v[]; } data;

const int scaled = scale * 2 + 1;

void main() {
  uint i = gl_GlobalInvocationID.x;
  float x = data.v[i] * float(scaled) + bias;
  data.v[i] = doubled ? x * 2.0 : x;
}
