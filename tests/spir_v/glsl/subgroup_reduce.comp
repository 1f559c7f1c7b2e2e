#version 310 es
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_ballot : require
// A workgroup sum through subgroup reductions: each subgroup's sum goes to
// shared memory from its elected invocation, the first subgroup adds them.
layout(local_size_x = 128) in;
layout(std430, binding = 0) buffer Data { uint activeCount; float v[]; } data;
shared float partial[128];

void main() {
  float x = data.v[gl_GlobalInvocationID.x];
  float s = subgroupAdd(x);
  if (subgroupElect())
    partial[gl_SubgroupID] = s;
  uvec4 ballot = subgroupBallot(x > 0.0);
  if (gl_SubgroupInvocationID == 0u)
    atomicAdd(data.activeCount, subgroupBallotBitCount(ballot));
  barrier();
  if (gl_SubgroupID == 0u) {
    float t = gl_SubgroupInvocationID < gl_NumSubgroups ? partial[gl_SubgroupInvocationID] : 0.0;
    t = subgroupAdd(t);
    if (subgroupElect())
      data.v[gl_WorkGroupID.x] = t;
  }
}
