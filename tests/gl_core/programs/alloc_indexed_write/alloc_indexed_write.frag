#version 300 es
precision highp float;
in vec4 vColor;
out vec4 fragColor;
void main() {
  // One block: a component written and two read at a per-fragment index.
  vec4 t = vec4(0.0);
  vec3 f = vec3(vColor.y, vColor.z + 1.0, vColor.w * 2.0);
  int k = int(clamp(vColor.x * 1.5 + 1.5, 0.0, 2.0));
  vec4 s = vColor * 3.0 + 0.5;
  t[k] = s[k];
  t.a += s.a + f[k];
  fragColor = t;
}
