#version 300 es
precision mediump float;
flat in highp ivec2 vI;
out vec4 fragColor;
void main() { fragColor = vec4(float(vI.x), float(vI.y), 0.0, 1.0); }
