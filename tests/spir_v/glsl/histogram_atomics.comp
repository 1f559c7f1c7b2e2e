#version 310 es
// Histogram of a storage buffer: shared-memory atomics per workgroup, then
// one buffer atomic per bin.
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Samples { uint values[]; } samples;
layout(std430, binding = 1) buffer Bins { uint counts[16]; uint total; } bins;
shared uint localBins[16];

void main() {
  uint i = gl_LocalInvocationIndex;
  if (i < 16u)
    localBins[i] = 0u;
  memoryBarrierShared();
  barrier();
  uint v = samples.values[gl_GlobalInvocationID.x];
  atomicAdd(localBins[v & 15u], 1u);
  memoryBarrierShared();
  barrier();
  if (i < 16u) {
    uint old = atomicAdd(bins.counts[i], localBins[i]);
    atomicMax(bins.total, old + localBins[i]);
  }
}
