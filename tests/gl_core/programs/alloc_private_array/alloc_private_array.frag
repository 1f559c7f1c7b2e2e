#version 300 es
precision highp float;
uniform int uN;
uniform vec4 uV;
out vec4 fragColor;
void main() {
  vec4 a[40];
  #define S(k) a[k] = uV * float(k + 1);
  S(0) S(1) S(2) S(3) S(4) S(5) S(6) S(7) S(8) S(9)
  S(10) S(11) S(12) S(13) S(14) S(15) S(16) S(17) S(18) S(19)
  S(20) S(21) S(22) S(23) S(24) S(25) S(26) S(27) S(28) S(29)
  S(30) S(31) S(32) S(33) S(34) S(35) S(36) S(37) S(38) S(39)
  fragColor = a[uN];
}
