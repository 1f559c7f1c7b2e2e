#version 300 es
in vec4 aPos;
in vec3 aColour;
out vec3 vColour;
void main() { vColour = aColour; gl_Position = aPos; }
