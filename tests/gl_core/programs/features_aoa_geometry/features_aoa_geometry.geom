#version 320 es
layout(triangles) in;
layout(triangle_strip, max_vertices=3) out;
void main(){ vec4 m[2][2] = vec4[][](vec4[](gl_in[0].gl_Position, gl_in[1].gl_Position), vec4[](gl_in[2].gl_Position, vec4(0.))); gl_Position = m[1][0] + vec4(float(m[0].length())); EmitVertex(); }
