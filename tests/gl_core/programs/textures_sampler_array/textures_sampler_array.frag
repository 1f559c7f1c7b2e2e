#version 300 es
// Elements 0 and 2 of a sampler array and two plain samplers, each weighted
// on its own so that a read of the wrong texture shows in the result.
precision mediump float;
uniform sampler2D maps[3];
uniform sampler2D first;
uniform sampler2D second;
in vec2 vUv;
out vec4 fragColor;
void main() {
  fragColor = texture(maps[0], vUv) + 2.0 * texture(maps[2], vUv) +
              4.0 * texture(first, vUv) + 8.0 * texture(second, vUv);
}
