/*
 * Column-major 4x4 matrix and vector helpers: identity, translation, orthographic, perspective and
 * look-at builders, a product, a Gauss-Jordan inversion and vector transforms. Products go through
 * a temporary and inversion works on copies, so one matrix may serve as both input and output.
 * Every builder writes the layout that matrixProduct and vec4TransformByMatrix read.
 */
#include "engine/support/mxMat4.h"

#include <cmath>
#include <cstring>
#include <utility>

mxMat4* matrixIdentity(mxMat4* out) {
    std::memset(out->mat, 0, sizeof out->mat);
    out->mat[0] = out->mat[5] = out->mat[10] = out->mat[15] = 1.0f;
    return out;
}

mxMat4* matrixCopyFrom(mxMat4* out, const mxMat4* in) {
    if (out != in) std::memcpy(out->mat, in->mat, sizeof out->mat);
    return out;
}

void matrixProductNeon(const float* B, const float* A, float* out) {
    // Each output element is row r of A dotted with column j of B. In column-major storage, row r
    // of A is A[r], A[4+r], A[8+r] and A[12+r].
    for (int j = 0; j < 4; ++j) {
        const float* b = B + j * 4;
        for (int r = 0; r < 4; ++r) {
            // Accumulated in this order; the build does not contract to fused multiply-adds.
            float acc = A[r] * b[0];
            acc = acc + A[4 + r] * b[1];
            acc = acc + A[8 + r] * b[2];
            acc = acc + A[12 + r] * b[3];
            out[j * 4 + r] = acc;
        }
    }
}

mxMat4* matrixProduct(mxMat4* out, const mxMat4* A, const mxMat4* B) {
    mxMat4 tmp;
    // tmp holds the whole result, so a product written over one of its own inputs never reads
    // half-updated values.
    matrixProductNeon(B->mat, A->mat, tmp.mat);
    std::memcpy(out->mat, tmp.mat, sizeof tmp.mat);
    return out;
}

mxMat4* matrixTranslationXYZ(mxMat4* out, float x, float y, float z) {
    matrixIdentity(out);
    out->mat[12] = x;
    out->mat[13] = y;
    out->mat[14] = z;
    return out;
}

mxMat4* matrixOrtho(mxMat4* out, float left, float right, float bottom, float top, float nearVal, float farVal) {
    std::memset(out->mat, 0, sizeof out->mat);
    // Maps [left, right] onto [-1, 1]. Example: left 0 and right 320 give scale 2/320 and offset
    // -1, so x 320 lands on 1 and x 0 lands on -1.
    out->mat[0] = 2.0f / (right - left);
    out->mat[5] = 2.0f / (top - bottom);
    out->mat[10] = -2.0f / (farVal - nearVal);
    out->mat[12] = -((left + right) / (right - left));
    out->mat[13] = -((bottom + top) / (top - bottom));
    out->mat[14] = -((nearVal + farVal) / (farVal - nearVal));
    out->mat[15] = 1.0f;
    return out;
}

mxMat4* matrixPerspectiveFov(mxMat4* out, float fovY, float aspect, float zNear, float zFar) {
    const float r = radiansFromDegrees(fovY * 0.5f);
    const float deltaZ = zFar - zNear;
    const float s = static_cast<float>(std::sin(static_cast<double>(r)));
    if (deltaZ == 0 || s == 0 || aspect == 0) return nullptr;
    // k is the cotangent of half the field of view; a 90-degree fovY gives k of about 1.
    const float k = std::cos(r) / s;
    std::memset(out->mat, 0, sizeof out->mat);
    out->mat[0] = k / aspect;
    out->mat[5] = k;
    out->mat[10] = -(zFar + zNear) / deltaZ;
    // The -1 copies -z into w, and the later divide by w produces the perspective.
    out->mat[11] = -1.0f;
    out->mat[14] = -2.0f * zNear * zFar / deltaZ;
    out->mat[15] = 0.0f;
    return out;
}

mxMat4* matrixLookAtEye(mxMat4* out, const mxVec3* eye, const mxVec3* center, const mxVec3* up) {
    mxVec3 f, u0, s, u;
    vec3Difference(&f, center, eye);
    vec3Unit(&f, &f);
    vec3Unit(&u0, up);
    vec3CrossProduct(&s, &f, &u0);
    vec3Unit(&s, &s);
    // u is recomputed from s and f, so the basis stays orthogonal even when up is not
    // perpendicular to the view direction.
    vec3CrossProduct(&u, &s, &f);

    mxMat4 m;
    std::memset(m.mat, 0, sizeof m.mat);
    m.mat[0] = s.x;
    m.mat[4] = s.y;
    m.mat[8] = s.z;
    m.mat[1] = u.x;
    m.mat[5] = u.y;
    m.mat[9] = u.z;
    m.mat[2] = -f.x;
    m.mat[6] = -f.y;
    m.mat[10] = -f.z;
    m.mat[15] = 1.0f;

    mxMat4 translate;
    matrixTranslationXYZ(&translate, -eye->x, -eye->y, -eye->z);
    // Rotation times the -eye translation: points are first moved so the eye sits at the origin,
    // then turned into the s, u, -f frame held in the rows of m.
    return matrixProduct(out, &m, &translate);
}

namespace {
inline float& at(mxMat4* m, int row, int col) { return m->mat[col * 4 + row]; }
}  // namespace

bool matrixGaussJordanInvert(mxMat4* A, mxMat4* B) {
    int indxc[4], indxr[4], ipiv[4] = {0, 0, 0, 0};
    int irow = 0, icol = 0;
    for (int i = 0; i < 4; ++i) {
        float big = 0.0f;
        for (int j = 0; j < 4; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                if (ipiv[k] != 0) continue;
                // The >= lets a candidate be chosen even when every remaining one is zero, so the
                // zero-pivot test below decides singularity.
                if (std::fabs(at(A, j, k)) >= big) {
                    big = std::fabs(at(A, j, k));
                    irow = j;
                    icol = k;
                }
            }
        }
        // ipiv marks columns already used as pivots. The row swap puts the pivot on the diagonal,
        // and indxr/indxc record it for the unscrambling at the end.
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 0; l < 4; ++l) std::swap(at(A, irow, l), at(A, icol, l));
            for (int l = 0; l < 4; ++l) std::swap(at(B, irow, l), at(B, icol, l));
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (at(A, icol, icol) == 0.0f) return false;
        const float pivinv = 1.0f / at(A, icol, icol);
        // Setting the pivot slot to 1 before scaling leaves 1/pivot there, which builds the
        // inverse in A's own storage. The same trick with 0 below fills the eliminated column.
        at(A, icol, icol) = 1.0f;
        for (int l = 0; l < 4; ++l) at(A, icol, l) *= pivinv;
        for (int l = 0; l < 4; ++l) at(B, icol, l) *= pivinv;
        for (int ll = 0; ll < 4; ++ll) {
            if (ll == icol) continue;
            const float dum = at(A, ll, icol);
            at(A, ll, icol) = 0.0f;
            for (int l = 0; l < 4; ++l) at(A, ll, l) -= at(A, icol, l) * dum;
            for (int l = 0; l < 4; ++l) at(B, ll, l) -= at(B, icol, l) * dum;
        }
    }
    // Row swaps made during pivoting show up as column swaps of the inverse; they are undone here
    // in reverse order.
    for (int l = 3; l >= 0; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 0; k < 4; ++k) std::swap(at(A, k, indxr[l]), at(A, k, indxc[l]));
    }
    return true;
}

mxMat4* matrixInvertCopy(mxMat4* out, const mxMat4* in) {
    mxMat4 a, b;
    matrixCopyFrom(&a, in);
    matrixIdentity(&b);
    if (!matrixGaussJordanInvert(&a, &b)) return nullptr;
    return matrixCopyFrom(out, &a);
}

mxMat4* affineTransformToMatrix(const CGAffineTransform* t, mxMat4* out) {
    std::memset(out->mat, 0, sizeof out->mat);
    // Example: a pure translation (1, 0, 0, 1, 5, 7) gives the identity with 5 and 7 in the
    // translation slots; z passes through unchanged.
    out->mat[0] = t->a;
    out->mat[1] = t->b;
    out->mat[4] = t->c;
    out->mat[5] = t->d;
    out->mat[12] = t->tx;
    out->mat[13] = t->ty;
    out->mat[10] = out->mat[15] = 1.0f;
    return out;
}

mxVec4* vec4Set(mxVec4* out, float x, float y, float z, float w) {
    *out = {x, y, z, w};
    return out;
}

mxVec4* vec4TransformByMatrix(mxVec4* out, const mxVec4* v, const mxMat4* M) {
    const float* m = M->mat;
    mxVec4 r;
    r.x = v->x * m[0] + v->y * m[4] + v->z * m[8] + v->w * m[12];
    r.y = v->x * m[1] + v->y * m[5] + v->z * m[9] + v->w * m[13];
    r.z = v->x * m[2] + v->y * m[6] + v->z * m[10] + v->w * m[14];
    r.w = v->x * m[3] + v->y * m[7] + v->z * m[11] + v->w * m[15];
    *out = r;
    return out;
}

mxVec3* vec3Make(mxVec3* out, float x, float y, float z) {
    *out = {x, y, z};
    return out;
}

mxVec3* vec3CopyFrom(mxVec3* out, const mxVec3* in) {
    if (out != in) *out = *in;
    return out;
}

float vec3Magnitude(const mxVec3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

mxVec3* vec3Unit(mxVec3* out, const mxVec3* v) {
    const float len = vec3Magnitude(v);
    *out = {v->x / len, v->y / len, v->z / len};
    return out;
}

mxVec3* vec3CrossProduct(mxVec3* out, const mxVec3* a, const mxVec3* b) {
    const mxVec3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
    return out;
}

mxVec3* vec3Difference(mxVec3* out, const mxVec3* a, const mxVec3* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

mxVec3* vec3ApplyMatrix(mxVec3* out, const mxVec3* v, const mxMat4* M) {
    mxVec4 in{v->x, v->y, v->z, 1.0f}, r;
    vec4TransformByMatrix(&r, &in, M);
    *out = {r.x / r.w, r.y / r.w, r.z / r.w};
    return out;
}
