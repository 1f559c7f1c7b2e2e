#version 310 es
layout(local_size_x = 32) in;
layout(r32ui, binding = 0) uniform highp writeonly uimage2D result;
shared uint counter;
shared uint maximum;
void main() {
  uint i = gl_LocalInvocationIndex;
  if (i == 0u) {
    counter = 0u;
    maximum = 0u;
  }
  barrier();
  atomicAdd(counter, i);
  atomicMax(maximum, i * 7u);
  uint old = atomicCompSwap(counter, 0u, 1u);
  barrier();
  if (i == 0u)
    imageStore(result, ivec2(0), uvec4(counter, maximum, old, 0u));
}
