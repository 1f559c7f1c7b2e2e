#version 320 es
layout(triangles) in;
in TB { vec4 c; } ei[];
out EB { vec4 c; } eo;
void main(){ eo.c = ei[0].c*gl_TessCoord.x + ei[1].c*gl_TessCoord.y + ei[2].c*gl_TessCoord.z; gl_Position = gl_in[0].gl_Position; }
