#version 320 es
in vec4 p;
void main(){ gl_Position = p; }
