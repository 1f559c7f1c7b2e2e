#version 310 es
layout(local_size_x = 4) in;
struct S { vec2 p; uint k; };
layout(std430, binding = 0) buffer In { S items[8]; uint count; } src;
layout(std430, binding = 1) buffer Out { uint total; int hist[4]; uint data[]; } dst;
layout(std140, binding = 2) buffer Blk { vec4 v; } blks[2];
void main() {
  uint i = gl_GlobalInvocationID.x;
  atomicAdd(dst.total, src.items[i & 7u].k);
  atomicMax(dst.hist[i & 3u], int(i));
  uint old = atomicCompSwap(dst.data[i], 0u, i);
  atomicExchange(dst.data[i + 1u], old);
  dst.data[i + 2u] = uint(dst.data.length());
  blks[0].v += blks[1].v * src.items[0].p.x;
}
