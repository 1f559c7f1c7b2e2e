#version 300 es
precision highp float;
in vec3 vClip;
in vec4 vColor;
uniform vec4 planes[2];
out vec4 fragColor;
void main() {
  // A fragment beyond either plane is discarded: the two tests meet in one
  // kill of their logical or.
  if (dot(vClip, planes[0].xyz) > planes[0].w) discard;
  if (dot(vClip, planes[1].xyz) > planes[1].w) discard;
  fragColor = vColor;
}
