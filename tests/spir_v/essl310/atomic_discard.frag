#version 310 es
// Atomic counters read and stepped before and after a discard.
precision mediump float;
layout(binding = 0) uniform atomic_uint a;
layout(binding = 0, offset = 4) uniform atomic_uint b;
in vec2 v;
layout(location = 0) out vec4 c;
void main() {
  uint n = atomicCounterIncrement(b);
  if (atomicCounter(a) == 0u)
    discard;
  if (v.x > float(n))
    discard;
  c = vec4(float(n), float(atomicCounterDecrement(a)), v);
}
