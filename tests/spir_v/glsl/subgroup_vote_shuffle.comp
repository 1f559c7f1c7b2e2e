#version 310 es
#extension GL_KHR_shader_subgroup_vote : require
#extension GL_KHR_shader_subgroup_shuffle : require
#extension GL_KHR_shader_subgroup_ballot : require
// Votes, a broadcast of the first invocation's value and a shuffle of the
// neighbour's value.
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Data { int v[]; } data;

void main() {
  uint i = gl_GlobalInvocationID.x;
  int x = data.v[i];
  bool all_positive = subgroupAll(x > 0);
  bool any_zero = subgroupAny(x == 0);
  int first = subgroupBroadcastFirst(x);
  int next = subgroupShuffle(x, (gl_SubgroupInvocationID + 1u) % gl_SubgroupSize);
  data.v[i] = (all_positive ? first : next) + (any_zero ? 1 : 0);
}
