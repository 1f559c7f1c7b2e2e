//===- BuiltinConstants.h - Constants of the maths built-ins ----*- C++ -*-===//
//
// The scales of the pack and unpack built-ins and the constants of the
// exponential and inverse trigonometric forms. Each is the float nearest
// its decimal; the generator converts it to the type of the computation.
// The tests read the same tables.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_BUILTINCONSTANTS_H
#define GL_CORE_IRGEN_BUILTINCONSTANTS_H

namespace builtin_constants {

// Operator codes 120 to 129 in order; Scale 0 for the half forms.
struct PackFormat {
  unsigned Code;
  unsigned Components;
  float Scale;
};
inline constexpr PackFormat PackFormats[] = {
    {120, 2, 32767.0f},                  // packSnorm2x16
    {121, 2, 3.0518509447574615e-05f},   // unpackSnorm2x16: 1/32767
    {122, 2, 65535.0f},                  // packUnorm2x16
    {123, 2, 1.5259021893143654e-05f},   // unpackUnorm2x16: 1/65535
    {124, 2, 0.0f},                      // packHalf2x16
    {125, 2, 0.0f},                      // unpackHalf2x16
    {126, 4, 127.0f},                    // packSnorm4x8
    {127, 4, 0.007874015718698502f},     // unpackSnorm4x8: 1/127
    {128, 4, 255.0f},                    // packUnorm4x8
    {129, 4, 0.003921568859368563f},     // unpackUnorm4x8: 1/255
};

// Exponential forms.
inline constexpr float Log2E = 1.4426950216293335f;
inline constexpr float Ln2 = 0.6931471824645996f;
inline constexpr float PiOver180 = 0.01745329238474369f;
inline constexpr float D180OverPi = 57.295780181884766f;

// Inverse trigonometric forms.
inline constexpr float AsinC0 = 1.5707287788391113f;
inline constexpr float AsinC1 = -0.2121143937110901f;
inline constexpr float AsinC2 = 0.07426099479198456f;
inline constexpr float AsinC3 = -0.018729299306869507f;
inline constexpr float HalfPi = 1.5707963705062866f;
inline constexpr float Pi = 3.1415927410125732f;
inline constexpr float AsinLimit32 = 2.2737367544323206e-13f; // 2^-42
inline constexpr float AsinLimit16 = 0.039372533559799194f;
inline constexpr float AtanK1 = 0.43157973885536194f;
inline constexpr float AtanK2 = 0.7644394636154175f;
inline constexpr float AtanK3 = 0.05831937864422798f;
inline constexpr float AtanNaN32 = 133693440.0f;
inline constexpr float AtanNaN16 = 31744.0f;
// 2^126 as a float; +infinity once converted to half.
inline constexpr float AtanHugeX = 8.507059e+37f;
// p1 .. p6 of the polynomial without edge-case checks.
inline constexpr float AtanPoly[6] = {
    0.9999956488609314f,  -0.33299461007118225f, 0.19563592970371246f,
    -0.121239073574543f,  0.05747731402516365f,  -0.013480469584465027f};

} // namespace builtin_constants

#endif // GL_CORE_IRGEN_BUILTINCONSTANTS_H
