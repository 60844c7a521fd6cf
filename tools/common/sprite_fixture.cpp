/*
 * Builds scenes and pictures in memory from formulas, with no random source. Each fill function
 * first completes the vectors its fixture owns, then points a Scene or Image at their storage.
 * Those pointers hold only while the vectors are not reallocated, and a copied fixture still
 * points into the vectors of the one it was copied from.
 */
#include "sprite_fixture.h"

#include <cmath>
#include <cstdio>

namespace {

const double kPi = 3.14159265358979323846;
const double kGoldenAngle = 2.39996322972865332;

SceneVertex vertex_at(double x, double y, double z) {
    SceneVertex v{};
    v.x = static_cast<float>(x);
    v.y = static_cast<float>(y);
    v.z = static_cast<float>(z);
    return v;
}

// Points spread evenly over a sphere by the golden angle, with a gentle ripple in radius.
SceneVertex sphere_point(int32_t i, int32_t count, double radius) {
    // The half step centres each height in its slice: a count of 4 gives 0.75, 0.25, -0.25 and
    // -0.75. No point lands on a pole, and the root below never sees a negative value.
    const double h = 1.0 - 2.0 * (i + 0.5) / count;
    const double ring = std::sqrt(1.0 - h * h);
    const double angle = i * kGoldenAngle;
    // The ripple carries points from 0.92 to 1.08 times radius, so the cloud can reach slightly
    // beyond radius.
    const double r = radius * (1.0 + 0.08 * std::sin(6.0 * angle));
    return vertex_at(r * ring * std::cos(angle), r * h, r * ring * std::sin(angle));
}

// Points wound round a torus in a spiral of 23 turns about the tube.
SceneVertex torus_point(int32_t i, int32_t count, double radius) {
    const double major = 2.0 * kPi * i / count;
    const double minor = major * 23.0;
    // The outer rim lies exactly at radius: 100 gives a tube of 35 about a ring of 65, leaving a
    // hole of radius 30.
    const double tube = radius * 0.35, ring = radius - tube;
    const double d = ring + tube * std::cos(minor);
    return vertex_at(d * std::cos(major), tube * std::sin(minor), d * std::sin(major));
}

SceneObject named_object(const char* name) {
    SceneObject object{};
    // A name longer than the field is cut to fit and still ends in a zero.
    std::snprintf(object.name, sizeof object.name, "%s", name);
    return object;
}

}  // namespace

void fixture_scene(FixtureScene* fixture, FixtureShape shape, int32_t pointCount, float radius,
                   float centreY) {
    fixture->vertices.clear();
    for (int32_t i = 0; i < pointCount; ++i)
        fixture->vertices.push_back(shape == FixtureShape::Sphere
                                        ? sphere_point(i, pointCount, radius)
                                        : torus_point(i, pointCount, radius));
    fixture->objects.assign({named_object("Camera01"), named_object("Object01")});
    SceneObject& cloud = fixture->objects[1];
    cloud.vertexCount = cloud.transformCount = pointCount;
    cloud.vertices = fixture->vertices.data();
    cloud.posY = centreY;
    // The camera shares the vertex pointer, but its counts stay 0, so none of the vertices count
    // as its own.
    fixture->objects[0].vertices = fixture->vertices.data();

    Scene scene{};
    scene.vertexCount = pointCount;
    scene.objectCount = static_cast<int32_t>(fixture->objects.size());
    scene.vertices = fixture->vertices.data();
    scene.objects = fixture->objects.data();
    fixture->scene = scene;
}

void fixture_glow_sprite(FixturePicture* picture, int32_t maxValue) {
    picture->bytes.assign(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The centre falls between the four middle pixels, so even they stay just under the
            // peak: a maxValue of 255 gives 254 there. Corners lie more than 16 away and keep the
            // 0 from assign. maxValue has to stay within 0 to 255 to fit the byte.
            const double dx = x - 15.5, dy = y - 15.5;
            const double fall = 1.0 - std::sqrt(dx * dx + dy * dy) / 16.0;
            if (fall > 0)
                picture->bytes[y * 32 + x] =
                    static_cast<uint8_t>(std::lround(maxValue * fall * fall * (3 - 2 * fall)));
        }
    Image image{};
    image.width = image.height = 32;
    image.bitsPerPixel = 8;
    image.bytesPerPixel = 1;
    image.pixels = picture->bytes.data();
    picture->image = image;
}

void fixture_background(FixturePicture* picture, int32_t variant) {
    picture->bytes.assign(320 * 200 * 4, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = x - 160.0, dy = y - 100.0;
            const double rings = 0.5 + 0.5 * std::cos(std::sqrt(dx * dx + dy * dy) / 9.0);
            const double across = x / 319.0, down = y / 199.0;
            uint8_t* p = &picture->bytes[(y * 320 + x) * 4];
            // A non-zero variant turns the gradient by swapping the axes; the rings stay as they
            // are.
            const double a = variant ? down : across, b = variant ? across : down;
            // The weights keep each channel inside a byte without clamping: blue peaks at 200,
            // green at 70 and red at 170.
            p[0] = static_cast<uint8_t>(40 + 120 * a + 40 * rings);      // blue
            p[1] = static_cast<uint8_t>(20 + 50 * rings * b);            // green
            p[2] = static_cast<uint8_t>(30 + 110 * (1 - a) + 30 * rings);  // red
            p[3] = 0;
        }
    Image image{};
    image.width = 320;
    image.height = 200;
    image.bitsPerPixel = 32;
    image.bytesPerPixel = 4;
    image.pixels = picture->bytes.data();
    picture->image = image;
}

