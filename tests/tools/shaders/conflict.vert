#version 300 es
uniform highp vec4 u;
in vec4 p;
void main(){gl_Position=p+u;}
