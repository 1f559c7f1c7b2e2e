#version 300 es
#extension GL_OVR_multiview2 : require
layout(num_views = 2) in;
in vec4 p;
uniform mat4 m;
out vec4 c;
void main() { c = p.yxwz; gl_Position = m * p;
  gl_Position.x += float(gl_ViewID_OVR) * 0.25; }
