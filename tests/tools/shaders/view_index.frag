#version 300 es
#extension GL_OVR_multiview2 : require
precision highp float;
in vec4 c;
out vec4 o;
void main() { o = c * 0.5 + float(gl_ViewID_OVR); }
