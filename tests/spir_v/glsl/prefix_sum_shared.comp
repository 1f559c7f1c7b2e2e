#version 310 es
// Inclusive prefix sum of 128 floats in shared memory (Hillis-Steele),
// with a group barrier between the steps.
layout(local_size_x = 128) in;
layout(std430, binding = 0) buffer Data { float v[]; } data;
shared float scratch[128];

void main() {
  uint i = gl_LocalInvocationID.x;
  uint base = gl_WorkGroupID.x * 128u;
  scratch[i] = data.v[base + i];
  barrier();
  for (uint step = 1u; step < 128u; step <<= 1u) {
    float add = i >= step ? scratch[i - step] : 0.0;
    barrier();
    scratch[i] += add;
    barrier();
  }
  data.v[base + i] = scratch[i];
  memoryBarrierBuffer();
}
