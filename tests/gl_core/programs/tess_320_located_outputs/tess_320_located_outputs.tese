#version 320 es
layout(triangles) in;
layout(location = 0) in vec2 uv[];
layout(location = 1) in vec4 col[];
out EB { vec4 c; } eo;
void main(){ eo.c = col[0] * uv[1].x + col[2] * gl_TessCoord.x; gl_Position = gl_in[0].gl_Position; }
