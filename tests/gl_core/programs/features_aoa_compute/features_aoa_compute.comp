#version 310 es
layout(local_size_x=1) in;
layout(std430, binding=0) buffer B { int r[2][3]; };
void main(){ int x[2][3] = int[][](int[](1,2,3), int[](4,5,6)); r[1] = x[0]; r[0][x[1].length()-1] = x.length(); }
