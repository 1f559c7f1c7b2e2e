#version 320 es
layout(triangles) in;
patch in PB { vec4 k; } pz;
out EB { vec4 c; } eo;
void main(){ eo.c = pz.k * gl_TessCoord.x; gl_Position = gl_in[0].gl_Position; }
