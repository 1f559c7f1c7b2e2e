#version 310 es
layout(local_size_x = 8) in;
layout(std430, binding = 0) buffer Data { float v[]; } data;
void main() { data.v[gl_GlobalInvocationID.x] *= 2.0; }
