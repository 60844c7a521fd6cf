// The two 3D Studio scenes: a torus knot for the dot sprites and a spiral galaxy for the wisps,
// each with its material, texture map, a light, a camera and keyframer tracks.
#include <algorithm>
#include <cmath>

#include "content/assets_art.h"
#include "content/assets_local.h"
#include "formats/chunk_write.h"

namespace {

const double PI = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 unit(Vec3 a) { return mul(a, 1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

void push_vertex(ArtMesh& mesh, Vec3 p, double u, double v) {
    mesh.vertices.insert(mesh.vertices.end(), {float(p.x), float(p.y), float(p.z)});
    mesh.mapping.insert(mesh.mapping.end(), {float(u), float(v)});
}

// Two triangles per cell of a rows × columns grid of vertices; columns wrap, rows wrap when asked.
void grid_faces(ArtMesh& mesh, int rows, int columns, bool wrapRows) {
    int rowLimit = wrapRows ? rows : rows - 1;
    for (int i = 0; i < rowLimit; ++i)
        for (int j = 0; j < columns; ++j) {
            int a = i * columns + j;
            int b = ((i + 1) % rows) * columns + j;
            int c = ((i + 1) % rows) * columns + (j + 1) % columns;
            int d = i * columns + (j + 1) % columns;
            mesh.faces.insert(mesh.faces.end(), {uint16_t(a), uint16_t(b), uint16_t(c),
                                                 uint16_t(a), uint16_t(c), uint16_t(d)});
        }
}

// The (2, 3) torus knot, lying in the file's x-z plane so that it faces the sprite camera, turned
// in that plane by KNOT_TURN. Its loops swing out wide and its crossings stand far apart in
// depth, so that it spans about as much from every side as it tumbles and its form reads.
const double KNOT_SCALE = 112.0;
const double KNOT_TURN = 1.0;
Vec3 knot_curve(double t) {
    double ring = 2.0 + std::cos(3 * t);
    double a = 2 * t + KNOT_TURN;
    return mul({ring * std::cos(a), 2.2 * std::sin(3 * t), ring * std::sin(a)}, KNOT_SCALE);
}

void write_material(ChunkWriter* w, const char* name, const char* mapName, const uint8_t colour[3]) {
    chunk_begin(w, CHUNK_MATERIAL);
    chunk_material_name(w, name);
    const uint16_t shades[] = {CHUNK_AMBIENT, CHUNK_DIFFUSE, CHUNK_SPECULAR};
    const float level[] = {0.25f, 1.0f, 0.6f};
    for (int i = 0; i < 3; ++i) {
        chunk_begin(w, shades[i]);
        chunk_rgb_byte(w, uint8_t(colour[0] * level[i]), uint8_t(colour[1] * level[i]),
                       uint8_t(colour[2] * level[i]));
        chunk_end(w);
    }
    chunk_map(w, CHUNK_TEXTURE_MAP, mapName);
    chunk_end(w);
}

void write_mesh(ChunkWriter* w, const ArtMesh& mesh) {
    uint16_t vertexCount = uint16_t(mesh.vertices.size() / 3);
    uint16_t faceCount = uint16_t(mesh.faces.size() / 3);
    chunk_begin_object(w, mesh.name.c_str());
    chunk_begin(w, CHUNK_TRIMESH);
    chunk_vertices(w, mesh.vertices.data(), vertexCount);
    chunk_mappings(w, mesh.mapping.data(), vertexCount);
    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float origin[3] = {0, 0, 0};
    chunk_matrix(w, axes, origin);
    chunk_begin_faces(w, mesh.faces.data(), faceCount);
    std::vector<uint16_t> all(faceCount);
    for (uint16_t i = 0; i < faceCount; ++i)
        all[i] = i;
    chunk_face_material(w, mesh.material.c_str(), all.data(), faceCount);
    std::vector<uint32_t> smooth(faceCount, 1);
    chunk_smoothings(w, smooth.data(), smooth.size());
    chunk_end(w);  // faces
    chunk_end(w);  // tri-mesh
    chunk_end(w);  // object
}

ChunkKey key(uint16_t frame, std::vector<float> value, uint16_t flags = 0,
             std::vector<float> params = {}) {
    ChunkKey k;
    k.frame = frame;
    k.flags = flags;
    k.params = std::move(params);
    k.value = std::move(value);
    return k;
}

// One node of the keyframer: its number, name, parent and its tracks.
void write_track(ChunkWriter* w, uint16_t container, uint16_t number, const char* name,
                 const std::vector<ChunkKey>& positions) {
    chunk_begin(w, container);
    chunk_object_number(w, number);
    chunk_track_name(w, name, 0x4000, 0, 0xFFFF);
    chunk_key_track(w, CHUNK_POSITION_KEYS, positions);
}

void write_keyframer(ChunkWriter* w, const char* objectName, float spin) {
    const uint16_t CAMERA_TRACK = 0xB003, TARGET_TRACK = 0xB004, LIGHT_TRACK = 0xB005;
    chunk_begin(w, CHUNK_KEYFRAMER);
    chunk_frames(w, 0, 100);

    write_track(w, CHUNK_OBJECT_TRACK, 0, objectName, {key(0, {0, 0, 0})});
    chunk_pivot(w, 0, 0, 0);
    // A full turn over the range, eased in and out (tension and continuity set).
    chunk_key_track(w, CHUNK_ROTATION_KEYS,
                    {key(0, {0, 0, 0, 1}), key(50, {float(PI) * spin, 0, 0, 1}, 0x0003, {0.5f, 0.0f}),
                     key(100, {float(PI) * spin, 0, 0, 1}, 0x0018, {0.25f, 0.25f})});
    chunk_key_track(w, CHUNK_SCALE_KEYS, {key(0, {1, 1, 1}), key(100, {1.1f, 1.1f, 1.1f})});
    chunk_end(w);

    write_track(w, CAMERA_TRACK, 1, "Camera01", {key(0, {0, -250, 0}), key(100, {0, -450, 0})});
    chunk_key_track(w, CHUNK_FOV_KEYS, {key(0, {80.0f})});
    chunk_key_track(w, CHUNK_ROLL_KEYS, {key(0, {0.0f}), key(100, {6.0f})});
    chunk_end(w);

    write_track(w, TARGET_TRACK, 2, "Camera01", {key(0, {0, 0, 0})});
    chunk_end(w);

    write_track(w, LIGHT_TRACK, 3, "Light01", {key(0, {-300, -400, 300}), key(100, {300, -400, 300})});
    chunk_end(w);
    chunk_end(w);
}

}  // namespace

// The knot stands this far behind the point the dot camera looks from, on the file's y axis
// (the loader turns the file's axes around): 480 units from the camera, where most of its
// sprites are drawn 8 to 12 pixels wide and even its nearest loops stay points rather than
// blots; the ring of sparks behind it holds the screen while the scene slides the knot in
// from one corner and out at the other.
const double KNOT_DISTANCE = 230.0;

ArtMesh mesh_knot() {
    // A tube of eight strands (the sprite scene draws every other vertex, so four show), wide
    // enough and with its rings far enough apart that the dots' cores stand clear of each
    // other: strings of points of light winding round the knot rather than one hazy rope.
    const int along = 150, around = 8;
    const double tube = 32.0;
    ArtMesh mesh;
    mesh.name = "Object01";
    mesh.material = "KNOTSKIN";
    for (int i = 0; i < along; ++i) {
        double t = 2 * PI * i / along, dt = 2 * PI / along * 0.25;
        Vec3 centre = knot_curve(t);
        Vec3 tangent = unit(sub(knot_curve(t + dt), knot_curve(t - dt)));
        Vec3 bend = sub(add(knot_curve(t + dt), knot_curve(t - dt)), mul(centre, 2));
        Vec3 binormal = unit(cross(tangent, bend));
        Vec3 normal = cross(binormal, tangent);
        for (int j = 0; j < around; ++j) {
            double phi = 2 * PI * j / around;
            Vec3 offset = add(mul(normal, std::cos(phi) * tube), mul(binormal, std::sin(phi) * tube));
            push_vertex(mesh, add(add(centre, offset), {0, KNOT_DISTANCE, 0}), double(i) / along,
                        double(j) / around);
        }
    }
    grid_faces(mesh, along, around, true);
    return mesh;
}

// A ring of sparks around the knot, far behind it and still: the scene turns only the knot, and
// slides the whole cloud from the lower right to the upper left, so the ring, tilted like the
// planet's ring and wider than the screen, keeps an arc of small lights in view all the way,
// from the scene's first frame, when the knot has barely come in, to its last, when the knot
// has gone. Two strands of points, of which the scene draws every other one.
const int RING_POINTS = 200;
const double RING_DEPTH = 680.0;                  // from the dot camera, on the file's y axis
const double RING_WIDTH = 1050.0, RING_HEIGHT = 480.0;
const double RING_TILT = 0.42;                    // near side down and nearer the camera
const double RING_TURN = -0.32;                   // as the planet's ring

ArtMesh mesh_spark_ring() {
    ArtMesh mesh;
    mesh.name = "Object02";
    mesh.material = "KNOTSKIN";
    for (int strand = 0; strand < 2; ++strand)
        for (int i = 0; i < RING_POINTS; ++i) {
            double a = 2 * PI * (i + 0.5 * strand) / RING_POINTS;
            double grow = 1.0 + 0.035 * strand;
            double x = RING_WIDTH * grow * std::cos(a), up = RING_HEIGHT * grow * std::sin(a);
            double depth = RING_DEPTH - up * std::sin(RING_TILT);
            up *= std::cos(RING_TILT);
            Vec3 p{x * std::cos(RING_TURN) - up * std::sin(RING_TURN), depth - 250.0,
                   x * std::sin(RING_TURN) + up * std::cos(RING_TURN)};
            push_vertex(mesh, p, double(i) / RING_POINTS, strand);
        }
    grid_faces(mesh, 2, RING_POINTS, false);
    return mesh;
}

ArtMesh mesh_swirl() {
    const int rings = 72, sectors = 90, arms = 3;
    // The galaxy lies in the file's x-z plane, 500 units along y: the wisp camera starts 300
    // units in front of it, where its arms light about a third of the frame, and draws back to
    // 500, where the disc, a little over half the frame's height across, turns around the lit
    // logo. Its stars are many and small, crowded into the arms, so that the arms glow and the
    // sky shows between them, and the disc is thick, a lens seen edge on rather than a line in
    // which every star falls on the others.
    const double depth = 500.0, size = 187.0;
    ArtMesh mesh;
    mesh.name = "Object01";
    mesh.material = "SWIRL";
    for (int i = 0; i < rings; ++i) {
        double u = double(i) / (rings - 1);
        double radius = size * (0.09 + 0.91 * std::pow(u, 0.85));
        double twist = 2.8 * std::log(1.0 + 4.0 * u);
        double bulge = size * 0.15 * std::exp(-(radius / (size * 0.275)) * (radius / (size * 0.275)));
        for (int j = 0; j < sectors; ++j) {
            double even = 2 * PI * j / sectors;
            // Sectors crowd towards the arms, more so further out, and every star strays a
            // little, so the disc reads as a swarm rather than a grid.
            double crowd = 0.97 * std::min(1.0, u * 2.5);
            double angle = even - crowd * std::sin(arms * even) / arms + twist;
            double strayR = (art_hash_unit(uint32_t(i), uint32_t(j), 11) - 0.5) * size * 0.07 * (0.3 + u);
            double strayA = (art_hash_unit(uint32_t(i), uint32_t(j), 12) - 0.5) * 0.12;
            double strayH = (art_hash_unit(uint32_t(i), uint32_t(j), 13) - 0.5) * size * 0.30 * (1.0 - u * 0.6);
            double r = radius + strayR;
            angle += strayA;
            Vec3 p{r * std::cos(angle), depth + bulge + strayH, r * std::sin(angle)};
            push_vertex(mesh, p, double(j) / sectors, u);
        }
    }
    grid_faces(mesh, rings, sectors, false);
    return mesh;
}

std::vector<uint8_t> assets_scene_file(const std::vector<ArtMesh>& meshes, const char* materialName,
                                       const char* mapName, uint32_t seed) {
    ChunkWriter w;
    chunk_begin(&w, CHUNK_MAIN);
    chunk_begin(&w, 0x0002);  // file version, which readers pass over
    chunk_u32(&w, 3);
    chunk_end(&w);
    chunk_begin(&w, CHUNK_EDITOR);
    const uint8_t colour[3] = {uint8_t(200 + seed % 40), 170, 120};
    write_material(&w, materialName, mapName, colour);
    for (const ArtMesh& mesh : meshes)
        write_mesh(&w, mesh);

    chunk_begin_object(&w, "Light01");
    chunk_begin_light(&w, -300, -400, 300);
    chunk_rgb_float(&w, 1.0f, 0.85f, 0.7f);
    chunk_end(&w);
    chunk_end(&w);

    chunk_begin_object(&w, "Camera01");
    const float position[3] = {0, -250, 0}, target[3] = {0, 0, 0};
    chunk_camera(&w, position, target, 0, 35);
    chunk_end(&w);
    chunk_end(&w);  // editor

    write_keyframer(&w, meshes.front().name.c_str(), seed % 2 ? -2.0f : 2.0f);
    chunk_end(&w);  // main
    return chunk_finish(&w);
}
