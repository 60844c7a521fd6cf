/*
 * Drives the dots scene with fixture assets and compares its step counter, backdrop, spin,
 * generator use and pixels with values worked out by hand. A DotsRun lends the assets to the scene
 * and starts it; frame_at then advances time and song position while drawing into a frame that
 * persists between calls, so trails build up. Results are read from that frame and from
 * dots_state() and dots_assets(), which take no handle, so two runs must not overlap. Some tests
 * skip the frame path and call dots_draw directly on a small hand-made scene. Expected images are
 * rebuilt with the sprite blitter or reduced to a bounding box, and one hash pins a long run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fx3d/dots_local.h"
#include "fx3d/sprite.h"
#include "fx3d/sprite_preview.h"
#include "fx3d/sprite_scene.h"
#include "base/frame_hash.h"
#include "one_object_scene.h"
#include "res/random.h"
#include "fixtures/sprite_fixture.h"

namespace {

// Puts made-up assets into the scene's records and starts it; takes them out again after.
struct DotsRun {
    // The scene borrows these members, so they have to outlive it: the destructor body releases
    // the scene first, and the members are destroyed after that.
    FixtureScene scene;
    FixturePicture sprite, background;
    std::vector<uint32_t> frame = std::vector<uint32_t>(SCREEN_PIXELS, 0);

    // uniformSprite, when not negative, fills the whole sprite with that stored value.
    explicit DotsRun(int32_t points = 0, bool withBackground = true, int uniformSprite = -1) {
        fixture_scene(&scene, FixtureShape::Sphere, points, 100.0f, 0.0f);
        fixture_glow_sprite(&sprite, 3);
        // The fill comes before dots_init_borrowed because starting the scene builds its own table
        // from the stored values; a later change to the bytes would need a stop and a start.
        if (uniformSprite >= 0)
            sprite.bytes.assign(sprite.bytes.size(), static_cast<uint8_t>(uniformSprite));
        fixture_background(&background, 0);
        dots_init_borrowed(scene.scene, sprite.image, withBackground ? background.image : Image{});
    }
    ~DotsRun() { dots_free_borrowed(); }
    void frame_at(int32_t t, int32_t songPos = 1) { dots_frame(frame.data(), t, songPos); }
    const SceneObject& object() const { return dots_assets().scene->objects[1]; }
    // Tests also write through this storage after the start and expect the backdrop to pick up the
    // new pixels.
    const uint32_t* background_pixels() const {
        return reinterpret_cast<const uint32_t*>(background.bytes.data());
    }
};

// Adds in a loop instead of multiplying, so that rounding builds up as it does in the scene's
// per-step additions and the angles can be compared exactly.
float repeated_sum(float step, int times) {
    float sum = 0.0f;
    for (int i = 0; i < times; ++i)
        sum += step;
    return sum;
}

// Compares whole 32-bit words, so the fourth byte has to match too.
bool column_equals(const uint32_t* a, const uint32_t* b, int32_t column) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
        if (a[y * SCREEN_WIDTH + column] != b[y * SCREEN_WIDTH + column])
            return false;
    return true;
}

bool column_black(const uint32_t* a, int32_t column) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
        if (a[y * SCREEN_WIDTH + column])
            return false;
    return true;
}

// Edges are inclusive. The defaults form an empty box, with left beyond right, so the first lit
// pixel replaces all four and right == -1 means nothing was lit.
struct Box {
    int32_t left = SCREEN_WIDTH, top = SCREEN_HEIGHT, right = -1, bottom = -1;
};

Box lit_box(const std::vector<uint32_t>& frame) {
    Box box;
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y)
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
            if (frame[y * SCREEN_WIDTH + x]) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

}  // namespace

TEST(DotsFrame, StartLooksDownOntoObject01WithTheSpriteTimesFour) {
    DotsRun run(10);
    const Scene& scene = *dots_assets().scene;
    EXPECT_FLOAT_EQ(scene.rotX, 1.5707964f);
    EXPECT_EQ(scene.transY, -250.0f);
    EXPECT_EQ(scene.rotY + scene.rotZ + scene.transX + scene.transZ, 0.0f);
    EXPECT_EQ(dots_state().object, 1);  // after the empty "Camera01"
    // Stored values 0 to 3 become add tables 0 to 12.
    EXPECT_EQ(dots_state().sprite[15 * 32 + 15], 12);
    EXPECT_EQ(dots_state().sprite[0], 0);
}

TEST(DotsFrame, StepsRunUpToTAndLeaveTheCounterOnePast) {
    // The first call sets the counter to t + 1 without running a step. Later calls raise it before
    // testing it against t, so the step it stood on is passed over: after 0 and 16 it is 17, and a
    // call at 30 runs 18 to 30, which is 13 more steps and 28 in total.
    struct Case {
        std::vector<int32_t> calls;
        int32_t step;
        int stepsRun;
    } cases[] = {
        {{0}, 1, 0},
        {{0, 16}, 17, 15},      // steps 2 to 16
        {{0, 16, 17}, 18, 15},  // 17 was passed over
        {{0, 16, 16}, 18, 15},  // the same t again still raises the counter
        {{0, 16, 30}, 31, 28},
        {{100}, 101, 0},
    };
    for (const Case& c : cases) {
        DotsRun run(1);
        for (int32_t t : c.calls)
            run.frame_at(t);
        EXPECT_EQ(dots_state().step, c.step) << c.calls.back();
        EXPECT_EQ(run.object().rotX, repeated_sum(0.0015f, c.stepsRun)) << c.calls.back();
        EXPECT_EQ(run.object().rotY, repeated_sum(0.001f, c.stepsRun)) << c.calls.back();
    }
}

TEST(DotsFrame, UncoveringStepRunsOrIsLostWithTheFrameTimes) {
    {
        DotsRun run;
        // The call at 50 leaves the counter at 51, so the call at 60 runs 52 to 60 and reaches the
        // uncovering step.
        for (int32_t t = 0; t < 60; t += 10)
            run.frame_at(t);
        EXPECT_TRUE(column_black(dots_state().backdrop, 0));
        run.frame_at(60);
        EXPECT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), 0));
        EXPECT_TRUE(column_black(dots_state().backdrop, 1));
        EXPECT_EQ(dots_state().bands[1], 1);
        EXPECT_EQ(dots_state().bands[2], 0);
    }
    {
        DotsRun run;
        // The call at 59 leaves the counter at 60, and the call at 70 starts with 61. The call at
        // 110 leaves 111, so 120 is the first multiple of 60 to run.
        for (int32_t t : {0, 10, 20, 30, 40, 50, 59, 70, 80, 90, 100, 110})
            run.frame_at(t);
        EXPECT_TRUE(column_black(dots_state().backdrop, 0));  // step 60 never ran
        run.frame_at(120);
        EXPECT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), 0));
    }
}

TEST(DotsFrame, WaveUncoversEveryColumnByStep47) {
    DotsRun run;
    run.frame_at(0);
    // Jumping straight here still runs the steps between, so 46 multiples of 60 have passed. The
    // expected columns fit x / 8 + x % 8 + 1 uncovering steps: column 318 gives 39 + 6 + 1 = 46,
    // and column 319 gives 47.
    run.frame_at(46 * 60);
    EXPECT_TRUE(column_black(dots_state().backdrop, 319));
    EXPECT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), 318));
    EXPECT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), 8));   // step 2
    EXPECT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), 15));  // step 9
    run.frame_at(47 * 60);
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
        ASSERT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), x)) << x;
    run.frame_at(200 * 60);  // counters past 8 copy nothing more and nothing else
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
        ASSERT_TRUE(column_equals(dots_state().backdrop, run.background_pixels(), x)) << x;
}

TEST(DotsFrame, MissingOrWrongBackgroundLeavesTheBackdropBlack) {
    // Pass 0 has a background whose width is changed after the start but before the first frame;
    // pass 1 has no background at all.
    for (int wrong = 0; wrong < 2; ++wrong) {
        DotsRun run(0, wrong == 0);
        if (wrong == 0)
            dots_assets().background->width = 200;
        run.frame_at(0);
        // A usable background would be fully uncovered by 47 * 60, so black columns here can't be
        // blamed on the wave being unfinished.
        run.frame_at(50 * 60);
        int32_t uncovered = 0;
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x)
            uncovered += !column_black(dots_state().backdrop, x);
        EXPECT_EQ(uncovered, 0) << (wrong == 0 ? "a background 200 wide" : "no background");
    }
}

TEST(DotsFrame, SpinFlipsEveryFourRowsAtMostOncePerCall) {
    // The first call sets nextFlip to the next multiple of 4 above the position. A later call at
    // or past nextFlip negates spin and adds 4 once, so a jump from 203 to 213 needs three calls
    // to catch up: 208, 212, then 216.
    struct Case {
        std::vector<int32_t> songPositions;
        float spin;
        int32_t nextFlip;
    } cases[] = {
        {{200}, 1.0f, 204},
        {{200, 203}, 1.0f, 204},
        {{200, 204}, -1.0f, 208},
        {{200, 204, 207}, -1.0f, 208},
        {{200, 204, 208}, 1.0f, 212},
        {{200, 203, 213}, -1.0f, 208},        // one flip for the jump
        {{200, 203, 213, 213}, 1.0f, 212},    // the next at the next frame
        {{200, 203, 213, 213, 213, 213}, -1.0f, 216},
        {{201}, 1.0f, 204},
        {{204}, 1.0f, 208},                   // first call on a multiple of 4
    };
    for (const Case& c : cases) {
        DotsRun run;
        // Time stays at 0, so no steps run and the song position alone changes the spin.
        for (int32_t songPos : c.songPositions)
            run.frame_at(0, songPos);
        EXPECT_EQ(dots_state().spin, c.spin) << c.songPositions.size();
        EXPECT_EQ(dots_state().nextFlip, c.nextFlip) << c.songPositions.size();
    }
}

TEST(DotsFrame, SpinDirectionTurnsTheObjectBackAndSparkleFollowsTheRows) {
    DotsRun run(1);
    run.frame_at(0, 201);
    EXPECT_FALSE(dots_state().sparkle);
    run.frame_at(10, 202);
    const float turned = run.object().rotZ;
    EXPECT_GT(turned, 0.0f);
    // Steps 12 to 20 run in this call. The angle can only fall here if the flip at 204 takes
    // effect before those steps.
    run.frame_at(20, 204);
    EXPECT_TRUE(dots_state().sparkle);
    EXPECT_LT(run.object().rotZ, turned);
}

TEST(DotsFrame, TrailsAverageFrameAndBackdropPerByte) {
    struct Case {
        uint32_t frame, backdrop, result;
    } cases[] = {
        {0x00FFFFFFu, 0x00000000u, 0x007F7F7Fu},
        {0x00010101u, 0x00010101u, 0x00000000u},
        {0xFF000000u, 0x00000000u, 0x00000000u},   // fourth byte cleared
        {0x00FF00FFu, 0x00FFFFFFu, 0x00FE7FFEu},   // no carry between bytes
        {0x12030507u, 0x00FF0080u, 0x00800243u},
    };
    // Both inputs are halved per byte before they are added, which drops the low bits: in the last
    // case 0x03 and 0xFF give 1 + 0x7F = 0x80, and 0x07 and 0x80 give 3 + 0x40 = 0x43.
    const int n = sizeof cases / sizeof cases[0];
    // No points, so nothing is drawn over the averaged pixels.
    DotsRun run;
    // Column 0 of the background becomes the backdrop at step 60.
    uint32_t* background = reinterpret_cast<uint32_t*>(run.background.bytes.data());
    for (int i = 0; i < n; ++i)
        background[i * SCREEN_WIDTH] = cases[i].backdrop;
    run.frame_at(0);
    // Filled after the first call, so that one averaging pass touches these pixels, not two.
    for (int i = 0; i < n; ++i)
        run.frame[i * SCREEN_WIDTH] = cases[i].frame;
    // Column 5 is still covered at the first uncovering step, so this pixel is averaged with
    // black.
    run.frame[5] = 0xFFFFFFFFu;
    // Uncovers column 0 and averages in the same call; the results hold only if the backdrop is
    // updated first.
    run.frame_at(60);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(run.frame[i * SCREEN_WIDTH], cases[i].result) << i;
    EXPECT_EQ(run.frame[5], 0x007F7F7Fu);
}

TEST(DotsDraw, VerticesInFrontDrawBySizeAndPassTheNextOneOver) {
    // The expected sizes fit 5000 / (-tz - 9) rounded down, then capped by the last argument: 5000
    // / 11 gives 454, 5000 / 241 gives 20 and 5000 / 5001 gives 0.
    EXPECT_EQ(sprite_scene_size(-20.0f, 5000, 1000), 454);
    EXPECT_EQ(sprite_scene_size(-20.0f, 5000, 256), 256);
    EXPECT_EQ(sprite_scene_size(-250.0f, 5000, 256), 20);
    EXPECT_EQ(sprite_scene_size(-5010.0f, 5000, 256), 0);

    // Scene at rest, so tz is the model z; x spreads the sprites apart.
    struct Vertex {
        float x, z;
        bool drawn;
    } vertices[] = {
        {0, -10.0f, false},    // not in front, and does not pass the next one over
        {130, -250.0f, true},  // size 20
        {90, -250.0f, false},  // passed over
        {0, -5010.0f, false},  // in front but of size 0: still passes the next over
        {-50, -250.0f, false},
        {-130, -250.0f, true},
        {50, -250.0f, false},
        {0, -20.0f, true},     // size 454, drawn at 256
    };
    DotsRun run;
    std::vector<ScenePoint> points;
    for (const Vertex& v : vertices)
        points.push_back({v.x, 0, v.z});
    OneObjectScene one(points);
    const std::vector<SceneVertex>& records = one.vertices;

    dots_draw(run.frame.data(), &one.scene, 3, -2);

    AddTables tables{};
    sprite_add_tables_build(&tables);
    // Built with the same blitter and in vertex order, so the comparison tests which vertices are
    // drawn, their sizes and the 3, -2 offset, not the blitter itself.
    std::vector<uint32_t> expected(SCREEN_PIXELS, 0);
    for (size_t i = 0; i < records.size(); ++i)
        if (vertices[i].drawn) {
            const int32_t size = sprite_scene_size(records[i].tz, 5000, 256);
            sprite_blit(records[i].sx + 3, records[i].sy - 2, 32, 32, size, size, 0, 0, 319, 199,
                        320, expected.data(), dots_state().sprite, &tables, false);
        }
    sprite_add_tables_free(&tables);
    // 99.84 is 130 * 192 / 250, taken away from the centre column, so a positive x lands on the
    // left.
    EXPECT_EQ(records[1].sx, 60);  // 160 - 99.84
    EXPECT_TRUE(run.frame == expected);
}

// A sprite whose centre lies off the screen but which reaches onto it is drawn, so on a sparkle
// row it throws its spark (two draws), which lands only where it falls on the screen; a sprite
// wholly off the screen throws none and draws nothing from the generator.
TEST(DotsDraw, SpriteJustOffTheScreenThrowsItsSparkOnlyWhereItLands) {
    DotsRun run;
    run.frame_at(0, 4);  // a sparkle row
    ASSERT_TRUE(dots_state().sparkle);
    OneObjectScene one({{0, 0, -250.0f}});  // at (160, 100), size 20: columns x - 10 .. x + 9
    struct Case {
        int32_t centreX, centreY;
        bool drawn;
    } cases[] = {
        {321, 100, true},    // columns 311..330: the spark lands on 318 or 319, or off
        {-9, 100, true},     // columns -19..0: every spark falls left of the screen
        {-10, 100, false},   // columns -20..-1
        {330, 100, false},   // columns 320..339
        {160, 206, true},    // rows 196..215: the spark lands on rows 203 to 210, never
        {160, -10, false},   // rows -20..-1
    };
    // The generator's state is shared, so it is put back at the end to keep this test from
    // affecting others.
    const uint32_t saved = random_state();
    for (const Case& c : cases) {
        int landed = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            random_seed(seed);
            // Replays the spark's two draws, x before y, to predict its pixel. Each offset runs
            // from -3 to 4, so centre 321 reaches 318 to 325.
            const int32_t px = c.centreX + (random_next() & 7) - 3;
            const int32_t py = c.centreY + (random_next() & 7) - 3;
            const uint32_t afterSpark = random_state();
            random_seed(seed);
            std::vector<uint32_t> frame(SCREEN_PIXELS, 0);
            dots_draw(frame.data(), &one.scene, c.centreX - 160, c.centreY - 100);
            // Seeding stores the seed as the state, so an unchanged seed shows that nothing was
            // drawn from the generator.
            EXPECT_EQ(random_state(), c.drawn ? afterSpark : seed)
                << "centre " << c.centreX << "," << c.centreY << " seed " << seed;
            const bool onScreen = c.drawn && px >= 0 && px < SCREEN_WIDTH && py >= 0 &&
                                  py < SCREEN_HEIGHT;
            // A spark is recognised by bits 8 to 15 being all set, a level the sprite's own pixels
            // must not reach here.
            int sparks = 0;
            for (uint32_t pixel : frame)
                sparks += (pixel & 0xFF00u) == 0xFF00u;
            EXPECT_EQ(sparks, onScreen ? 1 : 0)
                << "centre " << c.centreX << "," << c.centreY << " seed " << seed;
            if (onScreen) {
                EXPECT_EQ(frame[py * SCREEN_WIDTH + px] & 0xFF00u, 0xFF00u)
                    << "centre " << c.centreX << "," << c.centreY << " seed " << seed;
                ++landed;
            }
        }
        // Makes sure the seeds include sparks that do land; otherwise the checks above could pass
        // without one ever being visible.
        if (c.centreX == 321) {
            EXPECT_GT(landed, 0);
        }
    }
    random_seed(saved);
}

TEST(DotsFrame, CloudSlidesFromLowerRightToUpperLeft) {
    // Offsets are 300 - t * 300 / 7697 and 190 - t * 190 / 7697, with the quotient truncated
    // before the subtraction: t = 1000 gives 300 - 38 = 262 and 190 - 24 = 166.
    struct Case {
        int32_t t, offsetX, offsetY;
    } cases[] = {
        {0, 300, 190},  // off the screen
        {1000, 262, 166},
        {7697, 0, 0},
        {10000, -89, -56},
        {12000, -167, -106},
        {15394, -300, -190},
    };
    for (const Case& c : cases) {
        // One point, no background and an evenly lit sprite, so the lit box is the sprite's full
        // square and not just its bright middle.
        DotsRun run(1, false, 1);
        SceneVertex& centre = run.scene.vertices[0];  // at the object's centre: tz -250, size 20
        centre.x = centre.y = centre.z = 0.0f;
        // At t 0 the sprite is off the screen, so this call leaves no trail to widen the box
        // measured after the next one.
        run.frame_at(0);
        run.frame_at(c.t);
        // The projected position is read after the frame has computed it.
        const int32_t x = centre.sx + c.offsetX, y = centre.sy + c.offsetY;
        const Box box = lit_box(run.frame);
        Box expected;
        // Size 20 covers x - 10 to x + 9. With the centre at 160, 100, t 12000 gives x = -7 and y
        // = -6, clipped to columns 0 to 2 and rows 0 to 3. When nothing reaches the screen, the
        // empty default stands and must equal what lit_box returns.
        if (x + 9 >= 0 && x - 10 < SCREEN_WIDTH && y + 9 >= 0 && y - 10 < SCREEN_HEIGHT)
            expected = {std::max(x - 10, 0), std::max(y - 10, 0), std::min(x + 9, 319),
                        std::min(y + 9, 199)};
        EXPECT_EQ(box.left, expected.left) << c.t;
        EXPECT_EQ(box.top, expected.top) << c.t;
        EXPECT_EQ(box.right, expected.right) << c.t;
        EXPECT_EQ(box.bottom, expected.bottom) << c.t;
    }
}

TEST(DotsFrame, UnusableSpriteDrawsNothing) {
    DotsRun run(200, false);
    run.frame_at(0);
    // The sprite is checked at the start, so the scene is stopped and started again for the new
    // width to count.
    dots_stop();
    dots_assets().sprite->width = 16;
    dots_start();
    EXPECT_EQ(dots_state().sprite, nullptr);
    run.frame_at(0, 0);
    // The cloud is centred at this time and the row is a sparkle row, so a usable sprite would
    // certainly show.
    run.frame_at(7697, 4);
    EXPECT_EQ(lit_box(run.frame).right, -1);
}

TEST(DotsFrame, GoldenHashOfAFixedRunStaysTheSame) {
    DotsRun run(400);
    const uint32_t saved = random_state();
    // Sparks draw from the generator, so the hash depends on this seed.
    random_seed(1);
    // Coarse steps reach 7000, then steps of 17 end at 7986 while the cloud crosses the centre, so
    // the hashed last frame holds built-up trails. The song position runs from 192 to 264, passing
    // many flips and sparkle rows.
    for (int32_t t = 0; t <= 8000; t += t < 7000 ? 1000 : 17)
        run.frame_at(t, 192 + t / 110);
    random_seed(saved);
    EXPECT_EQ(frame_hash(run.frame.data(), SCREEN_PIXELS), 0x1c0b600f96b2f081ull);
}
