#version 300 es
precision highp float;
in vec4 vColor;
out vec4 fragColor;
void main() {
  // The window position and the facing beside a varying: each is read from
  // the register the object's input records name.
  vec2 p = gl_FragCoord.xy * 0.01 + vColor.xy;
  float side = gl_FrontFacing ? 1.0 : -1.0;
  fragColor = vec4(p, gl_FragCoord.z + vColor.z, side * vColor.w);
}
