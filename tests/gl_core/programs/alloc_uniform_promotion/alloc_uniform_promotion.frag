#version 300 es
precision highp float;
uniform vec4 uA;
uniform vec4 uB;
in vec4 vColor;
in vec4 vNormal;
in vec4 vTangent;
in vec4 vView;
out vec4 fragColor;
void main() {
  // Reciprocals of uniforms, made before and read after a per-fragment branch.
  float ia = 1.0 / uA.x;
  float ib = 1.0 / uB.y;
  vec4 a = vColor * vNormal.yzwx;
  vec4 b = vNormal * vTangent.wzyx - vColor;
  if (vView.x > 0.0) {
    a = a * b + vView.zwxy;
    b = a * vTangent - b * vColor.xxyy;
  }
  vec4 c = a * ia + vView * b.yyzz;
  vec4 d = c * b - vTangent * ib;
  fragColor = (a + b) * ia + (c + d) * ib +
              (vColor + vNormal + vTangent + vView) * ia;
}
