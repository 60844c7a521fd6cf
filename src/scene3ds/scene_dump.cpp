// The dump switches and the handlers of the chunks that the scene only shows in the dump:
// colours, smoothing groups, axes, lights, cameras and the keyframer's tracks.
#include <cstdio>

#include "scene3ds/scene_dump.h"
#include "scene3ds/scene_local.h"

// Prints chunk payloads as indented text, each handler taking the stream at the start of its
// payload and the offset where the chunk ends. While this switch is 0 the handlers read nothing,
// except the light handler, which must still reach its sub-chunks. Six of the key tracks funnel
// into one routine that reads a header, then for each key a frame, its flagged spline parameters
// and a value; hide keys have a loop of their own. A short read ends the handler, and lines
// already printed stay.
uint8_t dumpEnabled = 0;
// The handlers below do not consult this switch or the three after it; dumpEnabled alone gates
// their output.
uint8_t traceEnabled = 0;
int32_t listUnknownChunks = 0;
int32_t terseDump = 0;
int32_t hexDumpUnknown = 0;

// This is 180 / pi; rotation keys hold their angle in radians and are shown in degrees.
static const double DEGREES_PER_RADIAN = 57.29577951308232;

// The "%*s" with an empty string prints indent spaces, the way every handler here indents. The
// switch is tested first, so with the dump off the stream does not move.
void dump_rgb_float(ChunkFile* file, int indent, int32_t end) {
    float rgb[3];
    if (dumpEnabled && chunk_read_floats(file, rgb, 3))
        std::printf("%*s    Red: %f, Green: %f, Blue: %f\n", indent, "", rgb[0], rgb[1], rgb[2]);
}

void dump_rgb_byte(ChunkFile* file, int indent, int32_t end) {
    uint8_t rgb[3];
    if (dumpEnabled && chunk_read_bytes(file, rgb, 3))
        std::printf("%*s    Red: %d, Green: %d, Blue: %d\n", indent, "", rgb[0], rgb[1], rgb[2]);
}

// The payload is a run of 32-bit masks up to end. Bit 0 stands for group 1, so a mask of 5 prints
// "1, 3, " and a mask of 0 prints the label with no numbers.
void dump_smoothings(ChunkFile* file, int indent, int32_t end) {
    uint32_t mask;
    while (dumpEnabled && chunk_tell(file) < end && chunk_read_u32(file, &mask)) {
        std::printf("%*sSmoothing groups: ", indent, "");
        for (int g = 0; g < 32; ++g)
            if (mask >> g & 1)
                std::printf("%d, ", g + 1);
        std::printf("\n");
    }
}

// The nine rotation values are stored row by row, ahead of the translation. If the translation
// cannot be read, the rotation has already been printed.
void dump_matrix(ChunkFile* file, int indent, int32_t end) {
    float rotation[9], translation[3];
    if (!dumpEnabled || !chunk_read_floats(file, rotation, 9))
        return;
    std::printf("%*sRotation matrix:\n", indent, "");
    for (int row = 0; row < 3; ++row)
        std::printf("%*s    %f, %f, %f\n", indent, "", rotation[row * 3], rotation[row * 3 + 1],
                    rotation[row * 3 + 2]);
    if (chunk_read_floats(file, translation, 3))
        std::printf("%*sTranslation matrix: %f, %f, %f\n", indent, "", translation[0], translation[1],
                    translation[2]);
}

// The light's sub-chunks are walked whether or not the dump is on, since any chunk may sit there.
void dump_light(ChunkFile* file, int indent, int32_t end) {
    float position[3];
    // These twelve bytes are consumed even with the dump off, because the sub-chunks begin right
    // after them and the walk starts from the current stream position.
    if (!chunk_read_floats(file, position, 3))
        return;
    if (dumpEnabled)
        std::printf("%*s    X: %f, Y: %f, Z: %f\n", indent, "", position[0], position[1], position[2]);
    chunk_walk(file, indent, end);
}

void dump_spotlight(ChunkFile* file, int indent, int32_t end) {
    float f[5];
    if (dumpEnabled && chunk_read_floats(file, f, 5))
        std::printf("%*s    Target X: %f, Y: %f, Z: %f; Hotspot %f, Falloff %f\n", indent, "", f[0], f[1],
                    f[2], f[3], f[4]);
}

// All eight floats are fetched in one read before printing, so a truncated camera prints nothing
// rather than half a record.
void dump_camera(ChunkFile* file, int indent, int32_t end) {
    float f[8];
    if (!dumpEnabled || !chunk_read_floats(file, f, 8))
        return;
    std::printf("%*s    Position: X: %f, Y: %f, Z: %f\n", indent, "", f[0], f[1], f[2]);
    std::printf("%*s    Target: X: %f, Y: %f, Z: %f\n", indent, "", f[3], f[4], f[5]);
    std::printf("%*s    Bank: %f, Lens: %f\n", indent, "", f[6], f[7]);
}

void dump_frames(ChunkFile* file, int indent, int32_t end) {
    uint32_t first, last;
    // The && chain fixes the read order, first frame before last. The cast through int32_t keeps
    // the sign where long is 64 bits wide: 0xFFFFFFFF prints as -1.
    if (dumpEnabled && chunk_read_u32(file, &first) && chunk_read_u32(file, &last))
        std::printf("%*s    Start: %ld, End: %ld\n", indent, "", long(int32_t(first)), long(int32_t(last)));
}

void dump_track_name(ChunkFile* file, int indent, int32_t end) {
    if (!dumpEnabled)
        return;
    char name[1];
    // The name comes before the flags and parent in the payload, so it has to be read first to
    // bring the stream to them.
    chunk_read_labelled_name(file, indent, end, "Track object name", name, 0);
    uint32_t flags;
    uint16_t parent;
    if (chunk_read_u32(file, &flags) && chunk_read_word(file, &parent))
        std::printf("%*sObject name data: Flags 0x%X, 0x%X, Parent %d\n", indent, "", flags & 0xFFFF,
                    flags >> 16, parent);
}

void dump_pivot(ChunkFile* file, int indent, int32_t end) {
    float f[3];
    if (dumpEnabled && chunk_read_floats(file, f, 3))
        std::printf("%*s  Pivot at X: %f, Y: %f, Z: %f\n", indent, "", f[0], f[1], f[2]);
}

void dump_object_number(ChunkFile* file, int indent, int32_t end) {
    uint16_t number;
    if (dumpEnabled && chunk_read_word(file, &number))
        std::printf("%*sObject number: %d\n", indent, "", number);
}

// ---- key tracks ----

enum KeyValue { KEY_POSITION, KEY_ROTATION, KEY_SCALE, KEY_FOV, KEY_ROLL, KEY_MORPH };

// Indexed by flag bit: bit 0 announces a Tension value, bit 4 an Ease From value.
static const char* const SPLINE_NAMES[5] = {"Tension", "Continuity", "Bias", "Ease To", "Ease From"};

// The five header words, the key count and the extra word that every track starts with.
// False when a read comes up short.
static bool dump_track_header(ChunkFile* file, int indent, const char* countText, uint16_t* keyCount) {
    // The header takes seven words, 14 bytes in all. keyCount is set only once the sixth word has
    // been read, so callers must not use it after a false result.
    uint16_t word;
    for (int i = 0; i < 5; ++i) {
        if (!chunk_read_word(file, &word))
            return false;
        std::printf("%*sUnknown #%d: 0x%x\n", indent, "", i, word);
    }
    if (!chunk_read_word(file, keyCount))
        return false;
    std::printf("%*s%s: %d\n", indent, "", countText, *keyCount);
    if (!chunk_read_word(file, &word))
        return false;
    std::printf("%*sUnknown: 0x%x\n", indent, "", word);
    return true;
}

// One key's value line; false when a read comes up short.
static bool dump_key_value(ChunkFile* file, int indent, int32_t end, KeyValue kind) {
    // Sized for the largest value, a rotation's angle and axis.
    float f[4];
    switch (kind) {
    case KEY_POSITION:
        if (!chunk_read_floats(file, f, 3))
            return false;
        std::printf("%*s             X: %f, Y: %f, Z: %f\n", indent, "", f[0], f[1], f[2]);
        return true;
    case KEY_ROTATION:
        if (!chunk_read_floats(file, f, 4))
            return false;
        // The angle is the first float, so 1.570796 prints as about 90. The comma ends the \xA7
        // escape; a hex digit placed directly after it would be absorbed into the escape.
        std::printf("%*s             Angle: %f\xA7, X: %f, Y: %f, Z: %f\n", indent, "",
                    f[0] * DEGREES_PER_RADIAN, f[1], f[2], f[3]);
        return true;
    case KEY_SCALE:
        if (!chunk_read_floats(file, f, 3))
            return false;
        std::printf("%*s            X: %f, Y: %f, Z: %f\n", indent, "", f[0], f[1], f[2]);
        return true;
    case KEY_FOV:
    case KEY_ROLL:
        if (!chunk_read_floats(file, f, 1))
            return false;
        // Both formats take the same arguments, which lets the two kinds share one call.
        std::printf(kind == KEY_FOV ? "%*s            FOV: %f\n" : "%*s            Roll: %f\n", indent, "",
                    f[0]);
        return true;
    case KEY_MORPH: {
        char name[1];
        // A morph key's value is an object name instead of floats. The extra 13 columns line it up
        // with the position and rotation values.
        chunk_read_labelled_name(file, indent + 13, end, "Object name:", name, 0);
        return true;
    }
    }
    return false;
}

// Keys are read while the chunk holds more, so a count that the payload cannot hold ends early.
static void dump_key_track(ChunkFile* file, int indent, int32_t end, const char* countText, KeyValue kind) {
    uint16_t keyCount;
    // The header is read only when the dump is on, and keyCount is used only after the header
    // succeeds.
    if (!dumpEnabled || !dump_track_header(file, indent, countText, &keyCount))
        return;
    for (int key = 0; key < keyCount && chunk_tell(file) < end; ++key) {
        uint16_t frame, unused, flags;
        if (!chunk_read_word(file, &frame) || !chunk_read_word(file, &unused) || !chunk_read_word(file, &flags))
            return;
        std::printf("%*s  Frame %3d: Flags 0x%X\n", indent, "", frame, flags);
        // Each set bit, in ascending order, is followed by one float in the stream. Unnamed bits 5
        // to 15 must consume theirs too, or the key's value would be read from the wrong place.
        // Flags of 0x5 mean Tension then Bias, 8 bytes before the value.
        for (int bit = 0; bit < 16; ++bit) {
            float parameter;
            if (!(flags >> bit & 1))
                continue;
            if (!chunk_read_floats(file, &parameter, 1))
                return;
            std::printf("%*s             %-15s = %f\n", indent, "", bit < 5 ? SPLINE_NAMES[bit] : "Unknown",
                        parameter);
        }
        if (!dump_key_value(file, indent, end, kind))
            return;
    }
}

// With no flags set a position key takes 18 bytes: three words, then three floats.
void dump_position_keys(ChunkFile* file, int indent, int32_t end) {
    dump_key_track(file, indent, end, "Position keys", KEY_POSITION);
}

// Four floats follow the three words here, making 22 bytes for a key without flags.
void dump_rotation_keys(ChunkFile* file, int indent, int32_t end) {
    dump_key_track(file, indent, end, "Rotation keys", KEY_ROTATION);
}

void dump_scale_keys(ChunkFile* file, int indent, int32_t end) {
    dump_key_track(file, indent, end, "Scale keys", KEY_SCALE);
}

// A single float is the value, so a key without flags takes 10 bytes; roll keys have the same
// layout.
void dump_fov_keys(ChunkFile* file, int indent, int32_t end) {
    dump_key_track(file, indent, end, "FOV keys", KEY_FOV);
}

void dump_roll_keys(ChunkFile* file, int indent, int32_t end) {
    dump_key_track(file, indent, end, "Roll keys", KEY_ROLL);
}

void dump_morph_keys(ChunkFile* file, int indent, int32_t end) {
    dump_key_track(file, indent, end, "Morph keys", KEY_MORPH);
}

// Hide keys share the track header but carry no flagged parameters or value. Each is three words,
// 6 bytes: the frame, then two words printed raw in hex, which is why the common key loop cannot
// read them.
void dump_hide_keys(ChunkFile* file, int indent, int32_t end) {
    uint16_t keyCount;
    if (!dumpEnabled || !dump_track_header(file, indent, "Hide keys", &keyCount))
        return;
    int keyIndent = indent + 2;
    // Stops at the declared count or at the chunk's end, whichever comes first, so an overstated
    // count does not start a key in the next chunk.
    for (int key = 0; key < keyCount && chunk_tell(file) < end; ++key) {
        uint16_t word;
        if (!chunk_read_word(file, &word))
            return;
        std::printf("%*sFrame: %d\n", keyIndent, "", word);
        for (int i = 0; i < 2; ++i) {
            if (!chunk_read_word(file, &word))
                return;
            std::printf("%*s  Unknown #%d: 0x%x\n", keyIndent, "", i, word);
        }
    }
}
