#version 320 es
layout(vertices = 3) out;
in VB { vec4 c; } ti[];
out TB { vec4 c; } to[];
void main(){ to[gl_InvocationID].c = ti[gl_InvocationID].c; gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
 gl_TessLevelOuter[0]=1.0; gl_TessLevelOuter[1]=1.0; gl_TessLevelOuter[2]=1.0; gl_TessLevelInner[0]=1.0; }
