#pragma once
// Made-up scenes, sprites and backgrounds for the sprite scenes' tests, benchmarks and
// preview renders: records built in memory, owned by the fixture, no file involved.
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "scene3ds/scene.h"

enum class FixtureShape { Sphere, Torus };

// An empty first object ("Camera01", as a file's camera would be) and then "Object01": a
// cloud of pointCount vertices of the given shape and radius, centred at (0, centreY, 0).
struct FixtureScene {
    std::vector<SceneVertex> vertices;
    std::vector<SceneObject> objects;
    Scene scene;
};
void fixture_scene(FixtureScene* fixture, FixtureShape shape, int32_t pointCount, float radius,
                   float centreY);

// A 32 x 32 8-bit sprite picture: a round glow from maxValue in the middle to 0 at the rim.
struct FixturePicture {
    std::vector<uint8_t> bytes;
    Image image;
};
void fixture_glow_sprite(FixturePicture* picture, int32_t maxValue);
// A 320 x 200 32-bit background: a smooth gradient with rings; variant picks the colours.
void fixture_background(FixturePicture* picture, int32_t variant);

