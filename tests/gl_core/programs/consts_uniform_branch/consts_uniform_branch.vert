#version 300 es
in vec4 aPos;
in float aV;
out float vV;
void main() { vV = aV; gl_Position = aPos; }
