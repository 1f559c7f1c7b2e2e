#version 320 es
precision highp float;
in VB { vec4 d; vec4 c; } v;
out vec4 o;
void main(){ o = v.c + v.d; }
