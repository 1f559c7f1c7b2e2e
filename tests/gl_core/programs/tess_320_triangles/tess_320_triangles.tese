#version 320 es
layout(triangles, equal_spacing, ccw) in;
in vec3 cNormal[];
out vec3 eNormal;
void main() {
  vec3 b = gl_TessCoord;
  gl_Position = b.x * gl_in[0].gl_Position + b.y * gl_in[1].gl_Position +
                b.z * gl_in[2].gl_Position;
  eNormal = normalize(b.x * cNormal[0] + b.y * cNormal[1] + b.z * cNormal[2]);
}
