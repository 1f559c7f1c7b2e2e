//===- YuvMatrices.h - Colour conversion matrices of the YUV built-ins -*- C++ -*-===//
//
// The 3x4 matrices of yuv_2_rgb and rgb_2_yuv, one per standard and
// direction, as columns: the first three multiply the colour channels, the
// fourth is the offset. Indexed [standard][direction][column][row] with
// standard 0 itu_601, 1 itu_601_full_range, 2 itu_709 and direction 0
// rgb_2_yuv, 1 yuv_2_rgb. Each value is the float nearest its decimal.
//
//===----------------------------------------------------------------------===//
#ifndef GL_CORE_IRGEN_YUVMATRICES_H
#define GL_CORE_IRGEN_YUVMATRICES_H

// Qualifier codes of the yuvCscStandardEXT constants.
constexpr unsigned YuvStandardItu601 = 164;
constexpr unsigned YuvStandardItu601FullRange = 165;
constexpr unsigned YuvStandardItu709 = 166;

inline constexpr float YuvConversionMatrices[3][2][4][3] = {
    // itu_601
    {{{0.257813f, -0.148438f, 0.4375f},
      {0.503906f, -0.289063f, -0.367188f},
      {0.097656f, 0.4375f, -0.070313f},
      {0.064453f, 0.501953f, 0.501953f}},
     {{1.1640625f, 1.1640625f, 1.1640625f},
      {0.0f, -0.390625f, 2.015625f},
      {1.59765625f, -0.8125f, 0.0f},
      {-0.87303925f, 0.5328431f, -1.0828432f}}},
    // itu_601_full_range
    {{{0.30078125f, -0.16796875f, 0.49609375f},
      {0.5859375f, -0.33203125f, -0.41796875f},
      {0.11328125f, 0.49609375f, -0.08203125f},
      {0.0f, 0.501953125f, 0.501953125f}},
     {{1.0f, 1.0f, 1.0f},
      {0.0f, -0.34375f, 1.7734375f},
      {1.40234375f, -0.71484375f, 0.0f},
      {-0.7058824f, 0.5294118f, -0.89215684f}}},
    // itu_709
    {{{0.1875f, -0.101563f, 0.4375f},
      {0.625f, -0.335938f, -0.398438f},
      {0.0625f, 0.4375f, -0.039063f},
      {0.064453f, 0.501953f, 0.501953f}},
     {{1.1640625f, 1.1640625f, 1.1640625f},
      {0.0f, -0.21484375f, 2.12109375f},
      {1.80078125f, -0.53515625f, 0.0f},
      {-0.975f, 0.305392f, -1.13578f}}},
};

#endif // GL_CORE_IRGEN_YUVMATRICES_H
