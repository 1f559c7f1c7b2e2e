#version 320 es
precision highp float;
in VB { vec4 c; vec4 d; } w;
out vec4 o;
void main(){ o = w.d; }
