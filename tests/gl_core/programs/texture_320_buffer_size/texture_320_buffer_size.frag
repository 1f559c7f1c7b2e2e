#version 320 es
precision highp float;
uniform highp samplerBuffer s;
out vec4 o;
void main(){ o = vec4(float(textureSize(s))); }
