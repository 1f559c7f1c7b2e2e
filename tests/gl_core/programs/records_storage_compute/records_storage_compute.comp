#version 310 es
// Each invocation writes its global id to a storage buffer.
layout(local_size_x = 8) in;
layout(std430, binding = 0) writeonly buffer Out { uint ids[]; } outBuf;
void main() { outBuf.ids[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }
