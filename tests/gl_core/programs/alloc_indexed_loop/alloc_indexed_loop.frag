#version 300 es
precision highp float;
uniform sampler2D uTex;
uniform vec3 uK;
uniform int uN;
in vec4 vColor;
out vec4 fragColor;
void main() {
  // A loop the compiler keeps: each trip reads k and writes t at its index.
  vec4 t = vec4(0.0);
  vec3 k = vec3(vColor.x - uK.x, vColor.y, vColor.z + uK.z);
  for (int i = 0; i < clamp(uN, 1, 3); i++) {
    vec4 s = texture(uTex, vColor.xy * k[i]);
    s = s * s + vec4(k[i]);
    t[i] = s[i];
    t.a += s.a;
  }
  t.a /= 3.0;
  fragColor = t;
}
