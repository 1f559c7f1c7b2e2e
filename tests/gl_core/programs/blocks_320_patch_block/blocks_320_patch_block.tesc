#version 320 es
layout(vertices = 3) out;
in VB { vec4 c; } ti[];
patch out PB { vec4 k; } pa;
void main(){ pa.k = ti[0].c; gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
 gl_TessLevelOuter[0]=1.0; gl_TessLevelOuter[1]=1.0; gl_TessLevelOuter[2]=1.0; gl_TessLevelInner[0]=1.0; }
