#include "fx3d/matrix.h"

#include <cmath>
#include <cstring>

static const float PROJECTION_SCALE = 192.0f;
// Projected positions are kept within this many pixels of the origin: far beyond any screen,
// and small enough that adding offsets and sprite sizes to them cannot overflow.
static const float SCREEN_LIMIT = 1.0e9f;

static int32_t truncate_to_screen(float value) {
    if (value != value)  // NaN from a vertex at tz = 0
        return 0;
    if (value < -SCREEN_LIMIT)
        return -static_cast<int32_t>(SCREEN_LIMIT);
    if (value > SCREEN_LIMIT)
        return static_cast<int32_t>(SCREEN_LIMIT);
    return static_cast<int32_t>(value);
}

static void build_camera(const Scene& scene, Matrix4* camera) {
    Matrix4 step;
    mat_identity(camera);
    mat_translation(&step, scene.transX, scene.transY, scene.transZ);
    mat_mul(camera, &step);
    mat_rot_z(&step, scene.rotZ);
    mat_mul(camera, &step);
    mat_rot_x(&step, scene.rotX);
    mat_mul(camera, &step);
    mat_rot_y(&step, scene.rotY);
    mat_mul(camera, &step);
}

// Object rotation, then its centre, then the camera.
static void build_object(const SceneObject& object, const Matrix4& camera, Matrix4* full) {
    Matrix4 step;
    mat_identity(full);
    mat_rot_z(&step, object.rotZ);
    mat_mul(full, &step);
    mat_rot_x(&step, object.rotX);
    mat_mul(full, &step);
    mat_rot_y(&step, object.rotY);
    mat_mul(full, &step);
    full->m[12] += object.posX;
    full->m[13] += object.posY;
    full->m[14] += object.posZ;
    mat_mul(full, &camera);
}

static void transform_vertices(SceneVertex* vertices, int32_t count, const Matrix4& f,
                               int32_t centreX, int32_t centreY) {
    const float* m = f.m;
    for (int32_t i = 0; i < count; ++i) {
        SceneVertex& v = vertices[i];
        v.tx = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
        v.ty = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
        v.tz = v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14];
        v.sx = truncate_to_screen(static_cast<float>(centreX) + v.tx * PROJECTION_SCALE / v.tz);
        v.sy = truncate_to_screen(static_cast<float>(centreY) + v.ty * PROJECTION_SCALE / v.tz);
    }
}


void mat_identity(Matrix4* matrix) {
    std::memset(matrix->m, 0, sizeof matrix->m);
    matrix->m[0] = matrix->m[5] = matrix->m[10] = matrix->m[15] = 1.0f;
}

void mat_mul(Matrix4* a, const Matrix4* b) {
    Matrix4 product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a->m[r * 4 + k] * b->m[k * 4 + c];
            product.m[r * 4 + c] = sum;
        }
    *a = product;
}

void mat_translation(Matrix4* matrix, float x, float y, float z) {
    mat_identity(matrix);
    matrix->m[12] = x;
    matrix->m[13] = y;
    matrix->m[14] = z;
}

// A turn in the plane of axes a and b: the a axis turns toward b.
static void mat_plane_rotation(Matrix4* matrix, float angle, int a, int b) {
    mat_identity(matrix);
    // Worked out in double and rounded once, so the result is the float nearest the true value
    // on every C library: the single-precision functions of two libraries differ in the last
    // bit for about one angle in a hundred, which moves a sprite by a pixel now and then.
    const float c = float(std::cos(double(angle))), s = float(std::sin(double(angle)));
    matrix->m[a * 4 + a] = c;
    matrix->m[a * 4 + b] = s;
    matrix->m[b * 4 + a] = -s;
    matrix->m[b * 4 + b] = c;
}

void mat_rot_x(Matrix4* matrix, float angle) { mat_plane_rotation(matrix, angle, 1, 2); }

void mat_rot_y(Matrix4* matrix, float angle) { mat_plane_rotation(matrix, angle, 2, 0); }

void mat_rot_z(Matrix4* matrix, float angle) { mat_plane_rotation(matrix, angle, 0, 1); }

void scene_transform(Scene* scene, int32_t width, int32_t height) {
    Matrix4 camera;
    build_camera(*scene, &camera);
    for (int32_t i = 0; i < scene->objectCount; ++i) {
        const SceneObject& object = scene->objects[i];
        if (object.transformCount <= 0 || !object.vertices)
            continue;
        Matrix4 full;
        build_object(object, camera, &full);
        transform_vertices(object.vertices, object.transformCount, full, width / 2, height / 2);
    }
}
