#version 310 es
// A 3x3 box blur from one storage image into another; the edge texels are
// clamped by the image size.
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba8, binding = 0) readonly uniform highp image2D src;
layout(rgba8, binding = 1) writeonly uniform highp image2D dst;

void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = imageSize(src);
  if (any(greaterThanEqual(p, size)))
    return;
  vec4 sum = vec4(0.0);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      sum += imageLoad(src, clamp(p + ivec2(dx, dy), ivec2(0), size - 1));
  imageStore(dst, p, sum / 9.0);
}
