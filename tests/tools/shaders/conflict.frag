#version 300 es
precision mediump float;
uniform highp ivec4 u;
out vec4 c;
void main(){c=vec4(u);}
