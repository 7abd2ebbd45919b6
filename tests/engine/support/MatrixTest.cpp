/*
 * Tests the 4 x 4 matrix helpers and the per-mode matrix stacks. Matrices are column-major, with
 * element c * 4 + r holding row r of column c, and both the naive product and the index checks
 * rely on this. Products are compared with a naive loop, while inversion, projections, look-at and
 * the affine conversion are checked against hand-worked values. The stack tests drive mode
 * switches, pushes, pops and growth through global current-stack state, so the fixture frees that
 * state before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/support/matrixStack.h"
#include "engine/support/mxMat4.h"

namespace {
// Fills a matrix from a sine of the seed so each seed gives a different but repeatable matrix,
// adding 4 at indices 0, 5, 10 and 15, the diagonal.
mxMat4 sample(float seed) {
    mxMat4 m;
    for (int i = 0; i < 16; ++i) m.mat[i] = std::sin(seed + i * 1.7f) * 3.0f + (i % 5 == 0 ? 4.0f : 0.0f);
    return m;
}

void expectNear(const mxMat4& a, const mxMat4& b, float eps) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.mat[i], b.mat[i], eps) << "element " << i;
}

class MatrixStacks : public ::testing::Test {
protected:
    // Freeing the global stacks on both sides of a test keeps one test's pushes and translations
    // from reaching the next; the first stack test shows they come back as identity.
    void SetUp() override { freeMatrixStacks(); }
    void TearDown() override { freeMatrixStacks(); }
};
}  // namespace

TEST(Matrix, ProductMatchesNaiveProductAndMayWriteIntoAnOperand) {
    const mxMat4 A = sample(0.3f), B = sample(1.9f);
    mxMat4 naive;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            // Column-major product: element (r, c) sums A(r, k) times B(k, c).
            for (int k = 0; k < 4; ++k) s += A.mat[k * 4 + r] * B.mat[c * 4 + k];
            naive.mat[c * 4 + r] = s;
        }
    mxMat4 out;
    matrixProduct(&out, &A, &B);
    expectNear(out, naive, 1e-4f);
    mxMat4 inPlace = A;
    // Output aliasing the left operand must still give the naive result.
    matrixProduct(&inPlace, &inPlace, &B);
    expectNear(inPlace, naive, 1e-4f);
    mxMat4 kernel;
    // This kernel takes the right-hand matrix first, so B and A are passed in that order to get
    // the same A times B.
    matrixProductNeon(B.mat, A.mat, kernel.mat);
    expectNear(kernel, naive, 1e-4f);
}

TEST(Matrix, InverseTimesMatrixIsIdentityAndSingularFails) {
    mxMat4 identity, inv, prod;
    matrixIdentity(&identity);
    for (float seed : {0.1f, 2.5f, 7.0f}) {
        const mxMat4 m = sample(seed);
        ASSERT_NE(matrixInvertCopy(&inv, &m), nullptr);
        matrixProduct(&prod, &inv, &m);
        expectNear(prod, identity, 1e-4f);
    }
    // A row swap is needed for a zero diagonal.
    mxMat4 swap{};
    // This matrix swaps the first two axes, so its first two diagonal entries are zero and it is
    // its own inverse, hence the exact comparison.
    swap.mat[1] = swap.mat[4] = swap.mat[10] = swap.mat[15] = 1;
    ASSERT_NE(matrixInvertCopy(&inv, &swap), nullptr);
    expectNear(inv, swap, 0);

    mxMat4 singular = sample(1.0f);
    for (int c = 0; c < 4; ++c) singular.mat[c * 4 + 2] = 0;  // row 2 all zero
    mxMat4 untouched = sample(5.0f), before = untouched;
    // A failed inversion returns null and leaves the output as it was.
    EXPECT_EQ(matrixInvertCopy(&untouched, &singular), nullptr);
    expectNear(untouched, before, 0);
}

TEST(Matrix, ProjectionsAndVectors) {
    mxMat4 p, before = sample(2.0f);
    p = before;
    // Equal near and far planes, and an aspect of zero, both return null without touching the
    // matrix.
    EXPECT_EQ(matrixPerspectiveFov(&p, 60, 1.5f, 10, 10), nullptr);
    EXPECT_EQ(matrixPerspectiveFov(&p, 60, 0, 0.1f, 1500), nullptr);
    expectNear(p, before, 0);
    ASSERT_NE(matrixPerspectiveFov(&p, 60, 1.5f, 0.1f, 1500), nullptr);
    // A 60 degree field of view gives a half-angle of 30 degrees; element 5 is its cotangent and
    // element 0 is that divided by the 1.5 aspect.
    const float r = 30 * 0.017453f;
    EXPECT_FLOAT_EQ(p.mat[5], std::cos(r) / std::sin(r));
    EXPECT_FLOAT_EQ(p.mat[0], p.mat[5] / 1.5f);
    // These two elements make w equal to minus z, which vec3ApplyMatrix divides by below.
    EXPECT_EQ(p.mat[11], -1);
    EXPECT_EQ(p.mat[15], 0);

    mxVec3 v{1, 2, 3}, out;
    mxMat4 id;
    matrixIdentity(&id);
    vec3ApplyMatrix(&out, &v, &id);
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.z, 3);
    mxVec3 far{2, 1, -10};
    vec3ApplyMatrix(&out, &far, &p);
    EXPECT_NEAR(out.x, 2 * p.mat[0] / 10, 1e-5);  // divided by w = 10

    mxMat4 o;
    // The far corner (480, 320) of the ortho box maps to clip (1, 1).
    matrixOrtho(&o, 0, 480, 0, 320, -1024, 1024);
    mxVec4 corner{480, 320, 0, 1}, clip;
    vec4TransformByMatrix(&clip, &corner, &o);
    EXPECT_FLOAT_EQ(clip.x, 1);
    EXPECT_FLOAT_EQ(clip.y, 1);

    // Looking down -z from z = 100: a point on the axis lands 100 in front of the eye.
    mxVec3 eye{0, 0, 100}, center{0, 0, 0}, up{0, 1, 0};
    mxMat4 look;
    matrixLookAtEye(&look, &eye, &center, &up);
    mxVec3 origin{0, 0, 0}, seen;
    vec3ApplyMatrix(&seen, &origin, &look);
    EXPECT_FLOAT_EQ(seen.z, -100);

    CGAffineTransform t{1, 2, 3, 4, 5, 6};
    mxMat4 fromAffine;
    affineTransformToMatrix(&t, &fromAffine);
    // Taking a, b, c, d, tx, ty in that order, c lands at index 4, ty at index 13, and z keeps 1
    // on the diagonal.
    EXPECT_EQ(fromAffine.mat[4], 3);
    EXPECT_EQ(fromAffine.mat[13], 6);
    EXPECT_EQ(fromAffine.mat[10], 1);
    // 180 times 0.017453, the factor used for the angle above, is 3.14154.
    EXPECT_FLOAT_EQ(radiansFromDegrees(180), 3.14154f);
}

TEST_F(MatrixStacks, StartAsIdentityAndSwitchOnlyOnKnownModes) {
    mxMat4 id, m;
    matrixIdentity(&id);
    for (unsigned mode : {QN_GL_MODELVIEW, QN_GL_PROJECTION, QN_GL_TEXTURE}) {
        getMatrixForMode(mode, &m);
        expectNear(m, id, 0);
    }
    setMatrixMode(QN_GL_PROJECTION);
    translateCurrentMatrix(1, 2, 3);
    // After the unknown mode both translations land on projection, so its x translation is 1 + 1 =
    // 2 and modelview stays identity.
    setMatrixMode(0x1703);  // unknown: projection stays current
    translateCurrentMatrix(1, 0, 0);
    getMatrixForMode(QN_GL_PROJECTION, &m);
    EXPECT_EQ(m.mat[12], 2);
    getMatrixForMode(QN_GL_MODELVIEW, &m);
    expectNear(m, id, 0);
    setMatrixMode(QN_GL_MODELVIEW);
    pushCurrentMatrix();
    translateCurrentMatrix(5, 0, 0);
    popCurrentMatrix();
    getMatrixForMode(QN_GL_MODELVIEW, &m);
    expectNear(m, id, 0);
}

TEST_F(MatrixStacks, GrowthKeepsEveryEntry) {
    matrixStack s;
    matrixStackInit(&s);
    for (int i = 0; i < 30; ++i) {
        mxMat4 m;
        matrixTranslationXYZ(&m, static_cast<float>(i), 0, 0);
        matrixStackPush(&s, &m);
    }
    // Thirty pushes are expected to leave a capacity of 80, and every pushed entry must come
    // through the growth unchanged.
    EXPECT_EQ(s.capacity, 80);
    EXPECT_EQ(s.top->mat[12], 29);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(s.stack[i].mat[12], static_cast<float>(i));
    for (int i = 29; i > 0; --i) {
        matrixStackPop(&s);
        EXPECT_EQ(s.top->mat[12], static_cast<float>(i - 1));
    }
    matrixStackFree(&s);

    // Through the current stack: deep pushes each copy the top before growth.
    for (int i = 0; i < 100; ++i) {
        pushCurrentMatrix();
        translateCurrentMatrix(1, 0, 0);
    }
    // The depth counts the starting identity plus 100 pushes, and each push copies the top, so the
    // translations add up to 100.
    EXPECT_EQ(currentMatrixStackDepth(), 101);
    mxMat4 m;
    getMatrixForMode(QN_GL_MODELVIEW, &m);
    EXPECT_EQ(m.mat[12], 100);
    for (int i = 0; i < 100; ++i) popCurrentMatrix();
    getMatrixForMode(QN_GL_MODELVIEW, &m);
    EXPECT_EQ(m.mat[12], 0);
}
