#version 320 es
precision highp float;
in EB { vec4 c; } fi;
out vec4 o;
void main(){ o = fi.c; }
