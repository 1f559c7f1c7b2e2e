#version 300 es
// A fetch from an array texture inside a loop: layer and level are the
// same constant, and the loop counter starts from it. Hoisted out of the
// loop, the layer stays the third register of the coordinate run.
uniform highp sampler2DArray t;
uniform int n;
in vec4 p;
out vec4 v;
void main() {
  vec4 s = vec4(0.0);
  int m = clamp(n, 1, 4);
  for (int i = 0; i < m; ++i)
    s += texelFetch(t, ivec3(i, int(p.x), 0), 0);
  v = s;
  gl_Position = p;
}
