#version 310 es
// Shared memory, a barrier and a storage buffer (ESSL 3.10, 4.3.8, 8.16).
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Data { uint values[]; } data;
shared uint partial[64];
void main() {
  uint i = gl_LocalInvocationIndex;
  partial[i] = data.values[gl_GlobalInvocationID.x];
  memoryBarrierShared();
  barrier();
  if (i == 0u) {
    uint sum = 0u;
    for (uint k = 0u; k < 64u; ++k)
      sum += partial[k];
    data.values[gl_WorkGroupID.x * 64u] = sum;
  }
}
