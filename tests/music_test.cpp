// The soundtrack module: its bytes, its form as libopenmpt reads it back, and its sound as
// libopenmpt renders it.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "music.h"
#include "music_xm.h"

namespace {

const int orders = 11;
const int rowsPerOrder = 64;
const double expectedSeconds = orders * rowsPerOrder * 0.12;
const int renderRate = 48000;

const std::vector<uint8_t>& module_bytes() {
    static const std::vector<uint8_t> bytes = music_build_module();
    return bytes;
}

double decibels(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

// One pass of libopenmpt over the whole song, with levels kept per order and per bar.
struct Render {
    double seconds = 0.0;
    double peak = 0.0;
    double orderPower[orders] = {};
    double barPower[orders][4] = {};
    double sidePower = 0.0;
    double midPower = 0.0;
    int lastOrder = -1;
    bool orderWentBack = false;
};

const Render& render() {
    static const Render result = [] {
        Render r;
        openmpt::module module(module_bytes());
        const double songSeconds = module.get_duration_seconds();
        std::vector<float> left(512), right(512);
        double orderFrames[orders] = {}, barFrames[orders][4] = {};
        while (true) {
            const int order = module.get_current_order();
            const int row = module.get_current_row();
            // Past the end libopenmpt fades its output for a moment and reports order 0.
            const bool inSong = module.get_position_seconds() < songSeconds;
            const size_t frames = module.read(renderRate, left.size(), left.data(), right.data());
            if (frames == 0)
                break;
            r.seconds += static_cast<double>(frames) / renderRate;
            for (size_t i = 0; i < frames; ++i)
                r.peak = std::max({r.peak, std::fabs(double(left[i])), std::fabs(double(right[i]))});
            if (!inSong || order < 0 || order >= orders || row < 0 || row >= rowsPerOrder)
                continue;
            if (order < r.lastOrder)
                r.orderWentBack = true;
            r.lastOrder = order;
            for (size_t i = 0; i < frames; ++i) {
                const double power = (left[i] * left[i] + right[i] * right[i]) / 2.0;
                r.orderPower[order] += power;
                r.barPower[order][row / 16] += power;
                r.midPower += (left[i] + right[i]) * (left[i] + right[i]) / 4.0;
                r.sidePower += (left[i] - right[i]) * (left[i] - right[i]) / 4.0;
            }
            orderFrames[order] += frames;
            barFrames[order][row / 16] += frames;
        }
        for (int o = 0; o < orders; ++o) {
            r.orderPower[o] /= std::max(orderFrames[o], 1.0);
            for (int b = 0; b < 4; ++b)
                r.barPower[o][b] /= std::max(barFrames[o][b], 1.0);
        }
        return r;
    }();
    return result;
}

}  // namespace

TEST(Music, SameBytesOnEveryBuild) {
    const std::vector<uint8_t> again = music_build_module();
    ASSERT_GT(again.size(), 60u);
    EXPECT_EQ(std::string(again.begin(), again.begin() + 17), "Extended Module: ");
    EXPECT_TRUE(again == module_bytes());
}

TEST(Music, FormAsReadBack) {
    openmpt::module module(module_bytes());
    ASSERT_EQ(module.get_num_orders(), orders);
    for (int order = 0; order < orders; ++order)
        EXPECT_EQ(module.get_pattern_num_rows(module.get_order_pattern(order)), rowsPerOrder) << order;
    EXPECT_EQ(module.get_current_speed(), 6);
    EXPECT_EQ(module.get_current_tempo(), 125);
    EXPECT_NEAR(module.get_duration_seconds(), expectedSeconds, expectedSeconds * 0.01);
}

TEST(Music, PlaysOnceToTheEndOfOrder10) {
    const Render& r = render();
    EXPECT_NEAR(r.seconds, expectedSeconds, expectedSeconds * 0.01);
    EXPECT_EQ(r.lastOrder, orders - 1);
    EXPECT_FALSE(r.orderWentBack);
    // No position jump or pattern break anywhere: the orders play straight through once.
    openmpt::module module(module_bytes());
    for (int pattern = 0; pattern < module.get_num_patterns(); ++pattern)
        for (int row = 0; row < module.get_pattern_num_rows(pattern); ++row)
            for (int channel = 0; channel < module.get_num_channels(); ++channel) {
                const std::string effect = module.format_pattern_row_channel_command(
                    pattern, row, channel, openmpt::module::command_effect);
                EXPECT_TRUE(effect != "B" && effect != "D") << pattern << ":" << row << ":" << channel;
            }
}

TEST(Music, PeaksAtMostMinusOneDecibel) {
    EXPECT_LE(20.0 * std::log10(render().peak), -1.0);
}

TEST(Music, EveryOrderSoundsAndTheSectionsMatchInLoudness) {
    const Render& r = render();
    std::vector<double> sections(r.orderPower + 1, r.orderPower + orders - 1);
    std::sort(sections.begin(), sections.end());
    const double median = decibels(sections[sections.size() / 2]);
    for (int order = 0; order < orders; ++order) {
        EXPECT_GT(decibels(r.orderPower[order]), -40.0) << "order " << order;
        if (order >= 1 && order <= 9) {
            EXPECT_NEAR(decibels(r.orderPower[order]), median, 4.0) << "order " << order;
        }
    }
    // The reveal builds: its last bar well above its first.
    EXPECT_GT(decibels(r.barPower[0][3]), decibels(r.barPower[0][0]) + 3.0);
}

TEST(Music, IsStereo) {
    const Render& r = render();
    EXPECT_GT(decibels(r.sidePower), decibels(r.midPower) - 30.0);
}

// The puzzle pieces land on rows 0, 2, 3 and 6 of every eight: order 0's drums strike on
// exactly those rows.
TEST(Music, RevealDrumsOnTheLandingRows) {
    static const std::set<std::string> drums = {"Kick", "Snare", "Clap", "Closed hat",
                                                "Open hat", "Crash", "Tom", "Shaker"};
    openmpt::module module(module_bytes());
    const std::vector<std::string> names = module.get_instrument_names();
    const int pattern = module.get_order_pattern(0);
    for (int row = 0; row < rowsPerOrder; ++row) {
        bool drumStruck = false;
        for (int channel = 0; channel < module.get_num_channels(); ++channel) {
            const int note = module.get_pattern_row_channel_command(pattern, row, channel,
                                                                    openmpt::module::command_note);
            const int instrument = module.get_pattern_row_channel_command(
                pattern, row, channel, openmpt::module::command_instrument);
            if (note >= 1 && note <= 120 && instrument >= 1 && instrument <= int(names.size()) &&
                drums.count(names[instrument - 1]))
                drumStruck = true;
        }
        const int place = row % 8;
        EXPECT_EQ(drumStruck, place == 0 || place == 2 || place == 3 || place == 6) << "row " << row;
    }
}

// The writer on a module small enough to check field by field.
TEST(MusicXm, SmallModuleReadsBack) {
    XmModule small = {};
    small.name = "tiny";
    small.channels = 2;
    small.speed = 3;
    small.bpm = 140;
    small.orders = {1, 0, 1};
    for (int p = 0; p < 2; ++p)
        small.patterns.push_back(XmPattern{p ? 32 : 16, std::vector<XmCell>((p ? 32 : 16) * 2)});
    small.patterns[1].cells[5 * 2 + 1] = XmCell{61, 1, 0x30, 0x0C, 0x20};  // every field
    small.patterns[1].cells[6 * 2 + 0] = XmCell{0, 0, 0, 0x0F, 0x05};      // effect only
    small.patterns[1].cells[7 * 2 + 1] = XmCell{xmNoteOff, 0, 0, 0, 0};
    XmInstrument instrument = {};
    instrument.name = "Square";
    instrument.sample.data = {0, 1000, -1000, 32767, -32768};
    instrument.sample.loopType = xmLoopForward;
    instrument.sample.loopStart = 1;
    instrument.sample.loopLength = 4;
    instrument.sample.volume = 64;
    small.instruments.push_back(instrument);

    const std::vector<uint8_t> bytes = xm_write(small);
    openmpt::module module(bytes);
    EXPECT_EQ(module.get_num_orders(), 3);
    EXPECT_EQ(module.get_order_pattern(0), 1);
    EXPECT_EQ(module.get_pattern_num_rows(1), 32);
    EXPECT_EQ(module.get_num_channels(), 2);
    EXPECT_EQ(module.get_current_speed(), 3);
    EXPECT_EQ(module.get_current_tempo(), 140);
    EXPECT_EQ(module.get_instrument_names(), std::vector<std::string>{"Square"});
    const struct {
        int row, channel, command, value;
    } cells[] = {
        {5, 1, openmpt::module::command_note, 61 + 12},  // libopenmpt numbers notes an octave above XM
        {5, 1, openmpt::module::command_instrument, 1},
        {5, 1, openmpt::module::command_volume, 0x20},
        {6, 0, openmpt::module::command_note, 0},
        {6, 0, openmpt::module::command_parameter, 0x05},
        {7, 1, openmpt::module::command_note, 255},  // libopenmpt's key off
        {7, 0, openmpt::module::command_note, 0},
    };
    for (const auto& cell : cells)
        EXPECT_EQ(module.get_pattern_row_channel_command(1, cell.row, cell.channel, cell.command), cell.value)
            << "row " << cell.row << " channel " << cell.channel << " command " << cell.command;
    // Sample data comes last, each frame stored as its difference from the one before,
    // 16 bits little-endian, wrapping.
    const std::vector<uint8_t> tail(bytes.end() - 10, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x00, 0x00, 0xE8, 0x03, 0x30, 0xF8, 0xE7, 0x83, 0x01, 0x00}));
}
