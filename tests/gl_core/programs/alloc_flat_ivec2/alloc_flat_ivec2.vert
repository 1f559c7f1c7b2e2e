#version 300 es
in vec4 aPos;
in ivec2 aI;
flat out highp ivec2 vI;
void main() { vI = aI * 3; gl_Position = aPos; }
