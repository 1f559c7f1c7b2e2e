#version 300 es
precision highp float;
precision highp int;
in vec4 vColor;
flat in ivec2 vIds;
out vec4 fragColor;
void main() {
  fragColor = vColor + vec4(float(vIds.x), float(vIds.y), 0.0, 0.0);
}
