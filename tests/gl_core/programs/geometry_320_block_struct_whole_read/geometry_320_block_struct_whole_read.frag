#version 320 es
precision highp float;
in vec4 gc;
out vec4 o;
void main(){ o = gc; }
