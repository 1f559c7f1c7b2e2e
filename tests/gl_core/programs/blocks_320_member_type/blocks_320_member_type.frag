#version 320 es
precision highp float;
in VB { vec3 c; } w;
out vec4 o;
void main(){ o = vec4(w.c, 1.0); }
