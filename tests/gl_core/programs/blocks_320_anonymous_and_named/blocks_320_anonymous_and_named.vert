#version 320 es
in vec4 p;
out VB { vec4 c; };
void main(){ c = p; gl_Position = p; }
