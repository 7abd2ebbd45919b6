#pragma once
// 4x4 single-precision matrices, column-major as GL expects: element (row r, column c) is
// mat[c * 4 + r]; the translation sits in mat[12..14]. Out-parameter first; each answers its out
// matrix (or nullptr where stated).
#include "platform/foundation/Geometry.h"

struct mxMat4 {
    float mat[16];
};
struct mxVec3 {
    float x, y, z;
};
struct mxVec4 {
    float x, y, z, w;
};

mxMat4* matrixIdentity(mxMat4* out);
mxMat4* matrixCopyFrom(mxMat4* out, const mxMat4* in);
// out = A x B; out may be A or B.
mxMat4* matrixProduct(mxMat4* out, const mxMat4* A, const mxMat4* B);
// The kernel behind matrixProduct, with its arguments reversed: out = A x B.
void matrixProductNeon(const float* B, const float* A, float* out);
mxMat4* matrixTranslationXYZ(mxMat4* out, float x, float y, float z);
mxMat4* matrixOrtho(mxMat4* out, float left, float right, float bottom, float top, float nearVal, float farVal);
// Vertical field of view in degrees. nullptr (out untouched) for degenerate parameters.
mxMat4* matrixPerspectiveFov(mxMat4* out, float fovY, float aspect, float zNear, float zFar);
mxMat4* matrixLookAtEye(mxMat4* out, const mxVec3* eye, const mxVec3* center, const mxVec3* up);
// nullptr (out untouched) when `in` is singular.
mxMat4* matrixInvertCopy(mxMat4* out, const mxMat4* in);
// Gauss-Jordan elimination with full pivoting: A becomes its inverse. False on a zero pivot.
bool matrixGaussJordanInvert(mxMat4* A, mxMat4* B);
mxMat4* affineTransformToMatrix(const CGAffineTransform* t, mxMat4* out);

mxVec4* vec4Set(mxVec4* out, float x, float y, float z, float w);
mxVec4* vec4TransformByMatrix(mxVec4* out, const mxVec4* v, const mxMat4* M);
mxVec3* vec3Make(mxVec3* out, float x, float y, float z);
mxVec3* vec3CopyFrom(mxVec3* out, const mxVec3* in);
float vec3Magnitude(const mxVec3* v);
mxVec3* vec3Unit(mxVec3* out, const mxVec3* v);
mxVec3* vec3CrossProduct(mxVec3* out, const mxVec3* a, const mxVec3* b);
mxVec3* vec3Difference(mxVec3* out, const mxVec3* a, const mxVec3* b);
// (x, y, z, 1) through M, then divided by the resulting w.
mxVec3* vec3ApplyMatrix(mxVec3* out, const mxVec3* v, const mxMat4* M);

inline float squareFloat(float f) { return f * f; }
// Deliberately the short constant: transforms elsewhere were tuned to it.
inline float radiansFromDegrees(float degrees) { return degrees * 0.017453f; }
