#version 320 es
layout(triangles) in;
in TB { vec4 c; } ei[];
out vec4 tc;
out vec4 unused;
void main(){ tc = ei[0].c*gl_TessCoord.x; unused = ei[1].c; gl_Position = gl_in[0].gl_Position; }
