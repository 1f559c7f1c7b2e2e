#version 310 es
// Image load and store with a format qualifier (ESSL 3.10, 4.1.7.2, 8.12).
precision highp float;
precision highp image2D;
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba32f, binding = 0) readonly uniform image2D src;
layout(rgba32f, binding = 1) writeonly uniform image2D dst;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  vec4 c = imageLoad(src, p);
  imageStore(dst, p, c * 0.5 + vec4(0.25));
}
