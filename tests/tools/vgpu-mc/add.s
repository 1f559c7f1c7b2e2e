add.f r0.x, r1.x, r2.x
mul.f r3.y, r0.x, r2.z
