#version 300 es
// Two colour outputs at render targets 0 and 1.
precision mediump float;
in vec4 vColour;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 complement;
void main() {
  colour = vColour;
  complement = vec4(1.0) - vColour;
}
