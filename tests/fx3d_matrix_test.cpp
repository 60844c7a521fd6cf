/*
 * Checks the matrix builders and product first, then the scene transform that carries model points
 * to view space and to screen pixels. The matrix tests push points through a local row-vector
 * product, so they fix the storage layout as well as the values. The scene tests fill in object
 * and camera fields, call scene_transform with a screen size, and read tx, ty, tz and sx, sy back
 * from the vertices. Expected values are worked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx3d/matrix.h"
#include "one_object_scene.h"

namespace {

const float HALF_PI = 1.5707963f;

using Point = ScenePoint;

// Treats the point as a row vector with w = 1, so the translation sits in elements 12 to 14. A
// transposed matrix would turn the axes the opposite way and fail the rotation cases.
Point apply(const Matrix4& m, Point p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

// Gives values in steps of one half, which floats hold exactly, so products with the identity can
// be compared with EXPECT_EQ. From start 3 no element is 0 and only element 4 onwards grows
// steadily: 3, 2.5, 3, 4.5, 7.
Matrix4 filled(float start) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = start + static_cast<float>(i * i) * 0.5f - static_cast<float>(i);
    return m;
}

}  // namespace

TEST(Matrix, RotationsTurnAxesByQuarterTurns) {
    struct Case {
        void (*build)(Matrix4*, float);
        Point from, to;
    } cases[] = {
        {mat_rot_z, {1, 0, 0}, {0, 1, 0}},
        {mat_rot_x, {0, 1, 0}, {0, 0, 1}},
        {mat_rot_y, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        c.build(&m, HALF_PI);
        Point p = apply(m, c.from);
        EXPECT_NEAR(p.x, c.to.x, 1e-6f);
        EXPECT_NEAR(p.y, c.to.y, 1e-6f);
        EXPECT_NEAR(p.z, c.to.z, 1e-6f);
        EXPECT_EQ(m.m[15], 1.0f);
        EXPECT_EQ(m.m[12] + m.m[13] + m.m[14] + m.m[3] + m.m[7] + m.m[11], 0.0f);
    }
}

TEST(Matrix, BuildersStartFromTheIdentity) {
    Matrix4 m = filled(3.0f);
    mat_translation(&m, 1, 2, 3);
    Point p = apply(m, {10, 20, 30});
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 22);
    EXPECT_EQ(p.z, 33);
    // Refilled with non-zero leftovers, so an element that the rotation builder fails to write
    // shows up. At angle 0 the sine and cosine are exact, hence the exact comparison.
    m = filled(3.0f);
    mat_rot_x(&m, 0.0f);
    Matrix4 identity;
    mat_identity(&identity);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], identity.m[i]) << i;
}

TEST(Matrix, MultiplyWithIdentityOnEitherSideAndWithItself) {
    Matrix4 identity, a = filled(1.0f), b = filled(-2.0f);
    mat_identity(&identity);

    Matrix4 left = identity;
    mat_mul(&left, &b);
    Matrix4 right = a;
    mat_mul(&right, &identity);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(left.m[i], b.m[i]) << i;
        EXPECT_EQ(right.m[i], a.m[i]) << i;
    }

    // Squaring in place must read the old values throughout.
    Matrix4 copy = a, squared = a;
    mat_mul(&squared, &squared);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += copy.m[r * 4 + k] * copy.m[k * 4 + c];
            EXPECT_FLOAT_EQ(squared.m[r * 4 + c], sum);
        }
}

// The rows fit sx = 160 + 192 * x / z and sy = 100 + 192 * y / z, with visible points at negative
// z. For {10, 0, -96} that is 160 - 20 = 140.
TEST(SceneTransform, AtRestViewSpaceIsModelSpaceAndProjectsWithTruncation) {
    struct Case {
        Point model;
        int32_t sx, sy;
    } cases[] = {
        {{0, 0, -100}, 160, 100},
        {{10, 0, -96}, 140, 100},
        {{0, 10, -96}, 160, 80},
        {{1, 0, -300}, 159, 100},    // 159.36
        {{251, 0, -300}, 0, 100},    // -0.64 goes to 0, not -1
        {{-3, 7, -50}, 171, 73},     // 171.52, 73.12
    };
    std::vector<Point> points;
    for (const Case& c : cases)
        points.push_back(c.model);
    OneObjectScene s(points);
    scene_transform(&s.scene, 320, 200);
    for (size_t i = 0; i < points.size(); ++i) {
        const SceneVertex& v = s.vertices[i];
        EXPECT_EQ(v.tx, points[i].x) << i;
        EXPECT_EQ(v.ty, points[i].y) << i;
        EXPECT_EQ(v.tz, points[i].z) << i;
        EXPECT_EQ(v.sx, cases[i].sx) << i;
        EXPECT_EQ(v.sy, cases[i].sy) << i;
    }
}

TEST(SceneTransform, ScreenCentreIsTheIntegerHalf) {
    OneObjectScene s({{0, 0, -100}});
    scene_transform(&s.scene, 321, 199);
    EXPECT_EQ(s.vertices[0].sx, 160);
    EXPECT_EQ(s.vertices[0].sy, 99);
}

// The move gives (0, -250, 50) and the quarter turn about X then gives (0, -50, -250). On screen,
// 100 + 192 * 50 / 250 = 138.4, cut to 138.
TEST(SceneTransform, CameraTurnedAQuarterAboutXAndMovedDown) {
    OneObjectScene s({{0, 0, 50}});
    s.scene.rotX = HALF_PI;
    s.scene.transY = -250.0f;
    scene_transform(&s.scene, 320, 200);
    const SceneVertex& v = s.vertices[0];
    EXPECT_NEAR(v.tx, 0.0f, 1e-4f);
    EXPECT_NEAR(v.ty, -50.0f, 1e-4f);
    EXPECT_NEAR(v.tz, -250.0f, 1e-4f);
    EXPECT_EQ(v.sx, 160);
    EXPECT_EQ(v.sy, 138);
}

TEST(SceneTransform, ObjectTurnsBeforeItMovesAndTheCameraMovesBeforeItTurns) {
    // Object: turn about its origin, then move to its centre. Camera: translate, then Z, then X.
    // Any other order puts the point elsewhere.
    OneObjectScene s({{1, 0, 0}});
    s.object.rotZ = HALF_PI;
    s.object.posX = 5, s.object.posY = 0, s.object.posZ = -100;
    // The turn takes (1, 0, 0) to (0, 1, 0) and the move takes it to (5, 1, -100). Moving first
    // would end at (0, 6, -100).
    scene_transform(&s.scene, 320, 200);
    EXPECT_NEAR(s.vertices[0].tx, 5.0f, 1e-4f);
    EXPECT_NEAR(s.vertices[0].ty, 1.0f, 1e-4f);
    EXPECT_NEAR(s.vertices[0].tz, -100.0f, 1e-4f);

    OneObjectScene c({{0, 0, 0}});
    c.scene.transX = 1.0f;
    c.scene.rotZ = HALF_PI;
    c.scene.rotX = HALF_PI;
    // The origin goes to (1, 0, 0), then by Z to (0, 1, 0), then by X to (0, 0, 1).
    scene_transform(&c.scene, 320, 200);
    EXPECT_NEAR(c.vertices[0].tx, 0.0f, 1e-6f);
    EXPECT_NEAR(c.vertices[0].ty, 0.0f, 1e-6f);
    EXPECT_NEAR(c.vertices[0].tz, 1.0f, 1e-6f);
}

TEST(SceneTransform, OnlyTheObjectsTransformCountIsProcessed) {
    OneObjectScene s({{0, 0, -100}, {0, 0, -200}});
    s.object.transformCount = 1;
    // Marker values: if the second vertex were processed, tz would become -200 and sx 160.
    s.vertices[1].tz = 7.0f;
    s.vertices[1].sx = 42;
    scene_transform(&s.scene, 320, 200);
    EXPECT_EQ(s.vertices[0].tz, -100.0f);
    EXPECT_EQ(s.vertices[1].tz, 7.0f);
    EXPECT_EQ(s.vertices[1].sx, 42);
}

TEST(SceneTransform, DegenerateDepthsGiveBoundedScreenPositions) {
    // A vertex in the eye plane or absurdly far out must not turn into undefined conversions.
    OneObjectScene s({{0, 0, 0}, {5, -5, 0}, {1e30f, -1e30f, -20}});
    // Only the sign and a size beyond a million are checked, so the exact bound stays free.
    // Dividing 5 by a depth of 0 gives plus infinity; 1e30 over -20 gives a huge negative value.
    scene_transform(&s.scene, 320, 200);
    EXPECT_EQ(s.vertices[0].sx, 0);  // 0/0
    EXPECT_GT(s.vertices[1].sx, 1000000);
    EXPECT_LT(s.vertices[1].sy, -1000000);
    EXPECT_LT(s.vertices[2].sx, -1000000);
    EXPECT_GT(s.vertices[2].sy, 1000000);
}
