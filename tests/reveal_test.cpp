// The puzzle reveal: the step rhythm, placing and removing pieces, the band, bad sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "image/image.h"
#include "main/reveal.h"
#include "main/reveal_local.h"

namespace {

// Untouched pixels keep this value. It is neither the 0 of a removed piece nor a picture colour,
// since those all have 0xA5 as their top byte.
const uint32_t SENTINEL = 0x5A5A5A5Au;
const int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

// Piece numbers 0 to 19 in blocks, and a few bytes of 245, which a step below 16 removing
// "piece -11" must not mistake for its own.
uint8_t piece_at(int x, int y) {
    if (x % 37 == 5 && y % 11 == 3)
        return 245;
    // Blocks are 20 by 25 pixels, 16 to a row on a map 320 wide, and the numbers wrap at 20. Pixel
    // (45, 30) lies in column 2 of block row 1, so it gets 2 + 16 = 18.
    return uint8_t((x / 20 + (y / 25) * 16) % 20);
}
// Every pixel has its own colour while x stays below 1000, so a pixel fetched from the wrong place
// or with the wrong row length shows up.
uint32_t picture_at(int x, int y) { return 0xA5000000u | uint32_t(y * 1000 + x); }

// The two records point into the vectors beside them, so they are valid only while those vectors
// live and are not resized. Moving the struct keeps the buffers; a copy's records would still
// point into the original.
struct Pictures {
    std::vector<uint8_t> mapBytes, pictureBytes;
    Image map{}, picture{};
};

Pictures make_pictures(int mapW, int mapH, int picW, int picH) {
    Pictures p;
    p.mapBytes.resize(size_t(mapW) * mapH);
    for (int y = 0; y < mapH; ++y)
        for (int x = 0; x < mapW; ++x)
            p.mapBytes[size_t(y) * mapW + x] = piece_at(x, y);
    p.pictureBytes.resize(size_t(picW) * picH * 4);
    for (int y = 0; y < picH; ++y)
        for (int x = 0; x < picW; ++x) {
            uint32_t v = picture_at(x, y);
            std::memcpy(&p.pictureBytes[(size_t(y) * picW + x) * 4], &v, 4);
        }
    p.map = {mapW, mapH, p.mapBytes.data(), nullptr, 8, 1};
    p.picture = {picW, picH, p.pictureBytes.data(), nullptr, 32, 4};
    return p;
}

// A surface with guard pixels after it, so that a write past its end shows.
struct Surface {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(W * H + 1024, SENTINEL);
    uint32_t at(int x, int y) const { return pixels[size_t(y) * W + x]; }
    bool guard_intact() const {
        for (size_t i = W * H; i < pixels.size(); ++i)
            if (pixels[i] != SENTINEL)
                return false;
        return true;
    }
};

// Frames of order 0, where the song position is the row.
void run_rows(Surface& s, const std::vector<int>& rows, const Image* map, const Image* pic) {
    // Each list entry is one frame: a repeated row is a second frame within that row, and a gap
    // stands for frames that were missed.
    for (int row : rows)
        reveal_step(s.pixels.data(), row, row, map, pic);
}

bool in_band(int y) { return y >= REVEAL_BAND_MARGIN && y < H - REVEAL_BAND_MARGIN; }

// What a 320x200 surface shows after the given pieces were placed and the given were made
// black, every other pixel left as the sentinel.
void expect_surface(const Surface& s, const std::set<int>& placed, const std::set<int>& black) {
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The scattered 245 bytes are in neither set in any test, so those pixels must still
            // hold the sentinel.
            int piece = piece_at(x, y);
            uint32_t want = SENTINEL;
            if (in_band(y) && black.count(piece))
                want = 0;
            else if (in_band(y) && placed.count(piece))
                want = picture_at(x, y);
            // All wrong pixels are counted but only the first three are reported, which keeps a
            // broken step from flooding the output.
            if (s.at(x, y) != want && ++wrong <= 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") piece " << piece;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(s.guard_intact());
}

}  // namespace

TEST(Reveal, StepsAreDueOnRows0236OfEveryEightAndThen64Never) {
    reveal_init();
    // Entry i is the row at which step i + 1 falls due, so step 5 waits for row 8. The final 64
    // lies past the last row of a 64-row order.
    const int expected[REVEAL_STEP_COUNT] = {0,  2,  3,  6,  8,  10, 11, 14, 16, 18, 19,
                                            22, 24, 26, 27, 30, 32, 34, 35, 38, 40, 42,
                                            43, 46, 48, 50, 51, 54, 56, 58, 59, 62, 64};
    for (int i = 0; i < REVEAL_STEP_COUNT; ++i)
        EXPECT_EQ(reveal_step_row(i), expected[i]) << "entry " << i;
    EXPECT_EQ(reveal_piece_step(), 0);
}

TEST(Reveal, StepsFireOnTheBeatAtMostOnePerFrame) {
    struct Case {
        const char* what;
        std::vector<int> rows;
        int pieceStep;
        std::set<int> placed;
    };
    // In {0, 2, 3, 6, 10} four steps have fired by row 6. At row 10 both step 5, due at 8, and
    // step 6, due at 10, are waiting, but the frame fires only step 5. A second frame at row 10
    // fires step 6, and a third fires nothing, as step 7 is due at 11.
    const Case cases[] = {
        {"first frame places piece 1", {0}, 1, {1}},
        {"row 1 fires nothing more", {0, 1}, 1, {1}},
        {"row 5 after row 2 fires step 3 only", {0, 2, 5}, 3, {1, 2, 3}},
        {"step 4 waits for row 6", {0, 2, 5, 5}, 3, {1, 2, 3}},
        {"two due steps fire in two frames", {0, 2, 3, 6, 10}, 5, {1, 2, 3, 4, 5}},
        {"the second in the next frame", {0, 2, 3, 6, 10, 10}, 6, {1, 2, 3, 4, 5, 6}},
        {"then the beat waits again", {0, 2, 3, 6, 10, 10, 10}, 6, {1, 2, 3, 4, 5, 6}},
        {"a frame that was missed places late", {0, 2, 3, 31}, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pictures p = make_pictures(W, H, W, H);
        Surface s;
        reveal_init();
        run_rows(s, c.rows, &p.map, &p.picture);
        EXPECT_EQ(reveal_piece_step(), c.pieceStep);
        expect_surface(s, c.placed, {});
    }
}

TEST(Reveal, WholeOrderPlacesThenRemovesAndStopsAt32) {
    Pictures p = make_pictures(W, H, W, H);
    Surface s;
    reveal_init();
    // Before row 32 step n places piece n; from row 32 on it removes piece n - 16. The halves are
    // run apart so that the full picture can be checked before steps 17 to 32 blacken pieces 1 to
    // 16.
    std::vector<int> firstHalf, secondHalf;
    for (int row = 0; row < 32; ++row)
        firstHalf.push_back(row);
    for (int row = 32; row < 64; ++row)
        secondHalf.push_back(row);
    std::set<int> all;
    for (int piece = 1; piece <= 16; ++piece)
        all.insert(piece);

    run_rows(s, firstHalf, &p.map, &p.picture);
    EXPECT_EQ(reveal_piece_step(), 16);
    expect_surface(s, all, {});

    run_rows(s, secondHalf, &p.map, &p.picture);
    EXPECT_EQ(reveal_piece_step(), 32);
    expect_surface(s, {}, all);

    // An order 0 longer than 64 rows: the last entry stops the steps for good.
    std::vector<int> beyond;
    for (int pos = 64; pos < 200; ++pos)
        beyond.push_back(pos);
    run_rows(s, beyond, &p.map, &p.picture);
    EXPECT_EQ(reveal_piece_step(), 32);
    expect_surface(s, {}, all);
}

TEST(Reveal, LateStepsAreDecidedByTheRowTheyFireIn) {
    Pictures p = make_pictures(W, H, W, H);
    // One frame on each of the first fifteen due rows leaves step 16, due at row 30, still
    // waiting.
    const std::vector<int> fifteenSteps = {0, 2, 3, 6, 8, 10, 11, 14, 16, 18, 19, 22, 24, 26, 27};
    std::set<int> fifteen;
    for (int piece = 1; piece <= 15; ++piece)
        fifteen.insert(piece);
    {
        SCOPED_TRACE("step 16 at row 32 blackens the band's zero pixels");
        Surface s;
        reveal_init();
        run_rows(s, fifteenSteps, &p.map, &p.picture);
        // Row 32 turns the late step into a removal, and 16 - 16 = 0 makes piece 0 its target,
        // although that piece was never placed.
        run_rows(s, {32}, &p.map, &p.picture);
        EXPECT_EQ(reveal_piece_step(), 16);
        expect_surface(s, fifteen, {0});
    }
    {
        SCOPED_TRACE("step 5 at row 40 writes nothing");
        Surface s;
        reveal_init();
        // Step 5 was due at row 8, but at row 40 it removes piece 5 - 16 = -11. Cut down to a byte
        // that is 245, which the map does contain, so a careless comparison would blacken those
        // pixels.
        run_rows(s, {0, 2, 3, 6, 40}, &p.map, &p.picture);
        EXPECT_EQ(reveal_piece_step(), 5);
        expect_surface(s, {1, 2, 3, 4}, {});
    }
}

TEST(Reveal, MissingPicturesStillCountTheSteps) {
    Pictures p = make_pictures(W, H, W, H);
    Image empty{};
    // Sixteen placements and the first removal, step 17 at row 32, which targets piece 1.
    const std::vector<int> seventeenSteps = {0,  2,  3,  6,  8,  10, 11, 14, 16,
                                             18, 19, 22, 24, 26, 27, 30, 32};
    {
        SCOPED_TRACE("no map: nothing drawn");
        Surface s;
        reveal_init();
        run_rows(s, seventeenSteps, &empty, &p.picture);
        EXPECT_EQ(reveal_piece_step(), 17);
        expect_surface(s, {}, {});
    }
    {
        SCOPED_TRACE("no picture: nothing placed, removal still blackens");
        Surface s;
        reveal_init();
        // Removing needs only the map, so piece 1 turns black even though it was never drawn.
        run_rows(s, seventeenSteps, &p.map, &empty);
        EXPECT_EQ(reveal_piece_step(), 17);
        expect_surface(s, {}, {1});
    }
    {
        SCOPED_TRACE("null records");
        Surface s;
        reveal_init();
        run_rows(s, seventeenSteps, nullptr, nullptr);
        EXPECT_EQ(reveal_piece_step(), 17);
        expect_surface(s, {}, {});
    }
}

// A map or picture of another size draws only where map, picture and surface all hold the
// pixel, each read at its own (x, y).
TEST(Reveal, OtherSizesDrawOnlyWhatAllHold) {
    struct Case {
        const char* what;
        int mapW, mapH, picW, picH;
    };
    // Sizes that differ from the surface catch a wrong row length: on the map 400 wide, offset 320
    // is pixel (320, 0), not (0, 1).
    const Case cases[] = {
        {"narrow map", 200, 200, 320, 200},   {"wide map", 400, 200, 400, 200},
        {"short picture", 320, 200, 320, 100}, {"narrow picture", 320, 200, 100, 200},
        {"tall map", 320, 300, 320, 300},     {"tiny map", 320, 60, 320, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pictures p = make_pictures(c.mapW, c.mapH, c.picW, c.picH);
        Surface placed, removed;
        reveal_init();
        run_rows(placed, {0}, &p.map, &p.picture);  // places piece 1
        reveal_init();
        Image noPicture{};
        // Row 31 is past the due rows of steps 1 to 16 and still before 32, so sixteen frames
        // there use up the placements, one each. Without a picture they draw nothing, and the
        // removal at row 32 is the only change on this surface.
        for (int step = 1; step <= 16; ++step)
            run_rows(removed, {31}, &p.map, &noPicture);  // steps that place nothing
        run_rows(removed, {32}, &p.map, &p.picture);     // step 17 removes piece 1
        // The lower edge of the band follows the map's height, not the surface's: a map 60 high
        // ends its band REVEAL_BAND_MARGIN rows above row 60.
        const int bandEnd = c.mapH - REVEAL_BAND_MARGIN;
        int wrongPlaced = 0, wrongRemoved = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool inMapBand = y >= REVEAL_BAND_MARGIN && y < bandEnd && x < c.mapW;
                bool isOne = inMapBand && piece_at(x, y) == 1;
                bool showsPicture = isOne && x < c.picW && y < c.picH;
                wrongPlaced += placed.at(x, y) != (showsPicture ? picture_at(x, y) : SENTINEL);
                wrongRemoved += removed.at(x, y) != (isOne ? 0u : SENTINEL);
            }
        EXPECT_EQ(wrongPlaced, 0) << "pixels wrong after placing";
        EXPECT_EQ(wrongRemoved, 0) << "pixels wrong after removing";
        EXPECT_TRUE(placed.guard_intact());
        EXPECT_TRUE(removed.guard_intact());
    }
}
