#pragma once
// 4x4 matrices for points as row vectors (p' = p * M, translation in the last row), and the
// per-frame transform and projection of a Scene that the sprite scenes draw from.
#include <cstdint>

#include "scene3ds/scene.h"

// Element (row r, column c) is m[r * 4 + c]; A * B applies A first, then B.
struct Matrix4 {
    float m[16];
};

void mat_identity(Matrix4* matrix);
// a = a * b; a and b may be the same matrix.
void mat_mul(Matrix4* a, const Matrix4* b);
// Each builder starts from the identity and writes only its own elements.
void mat_translation(Matrix4* matrix, float x, float y, float z);
void mat_rot_x(Matrix4* matrix, float angle);
void mat_rot_y(Matrix4* matrix, float angle);
void mat_rot_z(Matrix4* matrix, float angle);

// Carries every object's vertices through the object's rotation and centre, then the camera
// (translation, then turns about Z, X, Y), into tx/ty/tz, and projects them at 192 pixels
// per unit onto a screen of width x height, truncating toward zero into sx/sy. Screen
// positions are only meaningful where tz < -10.
void scene_transform(Scene* scene, int32_t width, int32_t height);
