#version 320 es
precision highp float;
in GB { vec4 c; } fin;
out vec4 o;
void main(){ o = fin.c; }
