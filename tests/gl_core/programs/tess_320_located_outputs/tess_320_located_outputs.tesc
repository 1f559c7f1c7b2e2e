#version 320 es
layout(vertices = 3) out;
in VB { vec4 c; } ti[];
layout(location = 0) out vec2 uv[];
layout(location = 1) out vec4 col[];
void main(){ uv[gl_InvocationID] = ti[gl_InvocationID].c.xy; col[gl_InvocationID] = ti[gl_InvocationID].c; gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;
 gl_TessLevelOuter[0]=1.0; gl_TessLevelOuter[1]=1.0; gl_TessLevelOuter[2]=1.0; gl_TessLevelInner[0]=1.0; }
