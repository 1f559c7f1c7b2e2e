#version 310 es
// Arrays of arrays with levels of one, built from non-constant elements,
// and constant indexes into uvec2 arrays.
in float x;
uniform uvec2 u[2];
out float o;
void main() {
  int y[2][1][2] = int[][][](int[][](int[](int(x), 1)), int[][](int[](2, 3)));
  float z[1][1][2] = float[][][](float[][](float[](x, 2.0 * x)));
  uvec2 l[2] = uvec2[2](uvec2(1u), u[0]);
  o = float(y[1][0][1] + y[0][0][0]) + float(u[1].x + l[1].y) + z[0][0][1];
  gl_Position = vec4(o);
}
