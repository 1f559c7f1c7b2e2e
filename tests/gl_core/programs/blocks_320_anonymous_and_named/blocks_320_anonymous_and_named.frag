#version 320 es
precision highp float;
in VB { vec4 c; } named;
out vec4 o;
void main(){ o = named.c; }
