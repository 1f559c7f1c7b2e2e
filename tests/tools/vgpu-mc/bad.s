add.f r0.x, r1.x, r2.x
bogus r0
