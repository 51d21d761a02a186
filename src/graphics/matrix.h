// The few matrix helpers the 2D set-up needs, with Direct3D's conventions
// (row vectors, left-handed), in which the show's positions are written.
#pragma once

#include "graphics/types.h"

namespace graphics {

Matrix Identity();
// Orthographic projection of a w x h view centred on the origin, y up.
Matrix OrthoLH(float w, float h, float zn, float zf);
Matrix Translation(float x, float y, float z);
Matrix Multiply(const Matrix& a, const Matrix& b);

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 1;
};
Vec4 Transform(float x, float y, float z, const Matrix& m);

}  // namespace graphics
