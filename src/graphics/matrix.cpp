/*
 * Builds and combines row-vector matrices: offsets sit in row 3, and in Multiply(a, b) the effect
 * of a comes before that of b.
 */
#include "graphics/matrix.h"

namespace graphics {

Matrix Identity() {
    Matrix r;
    for (int i = 0; i < 4; ++i) r.at(i, i) = 1.0f;
    return r;
}

// Depth becomes (z - zn) / (zf - zn), so zn gives 0 and zf gives 1; with w = 640, x = 320 becomes
// 1. Neither w, h nor zf - zn may be zero.
Matrix OrthoLH(float w, float h, float zn, float zf) {
    Matrix r;
    r.at(0, 0) = 2.0f / w;
    r.at(1, 1) = 2.0f / h;
    r.at(2, 2) = 1.0f / (zf - zn);
    r.at(3, 2) = zn / (zn - zf);
    r.at(3, 3) = 1.0f;
    return r;
}

Matrix Translation(float x, float y, float z) {
    Matrix r = Identity();
    r.at(3, 0) = x;
    r.at(3, 1) = y;
    r.at(3, 2) = z;
    return r;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.at(i, k) * b.at(k, j);
            r.at(i, j) = s;
        }
    return r;
}

Vec4 Transform(float x, float y, float z, const Matrix& m) {
    Vec4 r;
    r.x = x * m.at(0, 0) + y * m.at(1, 0) + z * m.at(2, 0) + m.at(3, 0);
    r.y = x * m.at(0, 1) + y * m.at(1, 1) + z * m.at(2, 1) + m.at(3, 1);
    r.z = x * m.at(0, 2) + y * m.at(1, 2) + z * m.at(2, 2) + m.at(3, 2);
    r.w = x * m.at(0, 3) + y * m.at(1, 3) + z * m.at(2, 3) + m.at(3, 3);
    return r;
}

}  // namespace graphics
