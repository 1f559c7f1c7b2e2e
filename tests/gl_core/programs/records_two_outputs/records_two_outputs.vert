#version 300 es
in vec4 aPos;
in vec4 aColour;
out vec4 vColour;
void main() { vColour = aColour; gl_Position = aPos; }
