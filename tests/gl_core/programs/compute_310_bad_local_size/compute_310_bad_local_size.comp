#version 310 es
// A local size of zero is a compile-time error (ESSL 3.10, 4.4.1.1).
layout(local_size_x = 0) in;
void main() {}
