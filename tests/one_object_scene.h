#pragma once
// A scene of one object over the given vertices, everything at rest, for the tests of the
// transform and the sprite scenes' draws.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scene3ds/scene.h"

struct ScenePoint {
    float x, y, z;
};

struct OneObjectScene {
    std::vector<SceneVertex> vertices;
    SceneObject object{};
    Scene scene{};

    explicit OneObjectScene(const std::vector<ScenePoint>& points) {
        for (const ScenePoint& p : points) {
            SceneVertex v{};
            v.x = p.x, v.y = p.y, v.z = p.z;
            vertices.push_back(v);
        }
        std::snprintf(object.name, sizeof object.name, "Object01");
        object.vertexCount = object.transformCount = static_cast<int32_t>(vertices.size());
        object.vertices = vertices.data();
        scene.vertexCount = object.vertexCount;
        scene.vertices = vertices.data();
        scene.objectCount = 1;
        scene.objects = &object;
    }
    // The scene points into its own members.
    OneObjectScene(const OneObjectScene&) = delete;
    OneObjectScene& operator=(const OneObjectScene&) = delete;
};
