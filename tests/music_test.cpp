// The soundtrack module: its bytes, its form as libopenmpt reads it back, and its sound as
// libopenmpt renders it.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>
#include <string>
#include <vector>

#include "content/music.h"
#include "formats/music_xm.h"

namespace {

const int ORDERS = 11;
const int ENDING_ORDER = ORDERS - 1;
const int ROWS_PER_BAR = 16;
const int FULL_ORDER_ROWS = 4 * ROWS_PER_BAR;
const int SHORT_ORDER_ROWS = 2 * ROWS_PER_BAR;
const int ENDING_ROWS = 24;
const int MAX_ORDER_ROWS = FULL_ORDER_ROWS;
// Orders 0 to 7 keep four bars (the scenes follow them); the closing picture's last two
// orders have two, and the ending a bar and a half.
const int ORDER_ROWS[ORDERS] = {
    FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS,  FULL_ORDER_ROWS,
    FULL_ORDER_ROWS, FULL_ORDER_ROWS, SHORT_ORDER_ROWS, SHORT_ORDER_ROWS, ENDING_ROWS,
};
const int SONG_ROWS = 8 * FULL_ORDER_ROWS + 2 * SHORT_ORDER_ROWS + ENDING_ROWS;
const double ROW_SECONDS = 0.12;
const double EXPECTED_SECONDS = SONG_ROWS * ROW_SECONDS;
const int RENDER_RATE = 48000;

const std::vector<uint8_t>& module_bytes() {
    static const std::vector<uint8_t> bytes = music_build_module();
    return bytes;
}

double decibels(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

// Direct form I biquad, coefficients normalised so that a0 is 1.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1, x2, y1, y2;
};

double biquad_run(Biquad& f, double x) {
    const double y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}

// Second-order Butterworth halves at `hz`: their powers add up to the input's at every
// frequency, so the high half's share of the two is the signal's share above `hz`.
Biquad butterworth(double hz, bool high) {
    const double w = 2.0 * M_PI * hz / RENDER_RATE, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double b1 = high ? -(1.0 + c) : 1.0 - c, b0 = std::fabs(b1) / 2.0;
    return {b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0, 0, 0, 0, 0};
}

// The two stages of the loudness meters' K-weighting at 48 kHz: a high shelf for the head,
// then a high-pass under 100 Hz.
Biquad k_shelf() {
    return {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585,
            0, 0, 0, 0};
}
Biquad k_high_pass() { return {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621, 0, 0, 0, 0}; }

const int BLOCK_FRAMES = RENDER_RATE / 10;  // the loudness meters' 100 ms step
const int SHORT_TERM_BLOCKS = 30;           // short-term loudness looks at 3 s
const int MOMENTARY_BLOCKS = 4;             // integrated loudness gates 400 ms windows
const int SPECTRUM_FRAMES = 8192;           // about 0.17 s a window for the band shares

// Loudness in LUFS of a mean K-weighted power summed over the two sides.
double lufs(double power) { return -0.691 + decibels(power); }

// One pass of libopenmpt over the whole song, with levels kept per order and per bar.
struct Render {
    double seconds = 0.0;
    double peak = 0.0;
    double orderPower[ORDERS] = {};
    double barPower[ORDERS][MAX_ORDER_ROWS / ROWS_PER_BAR] = {};
    double leftPower = 0.0, rightPower = 0.0, crossPower = 0.0;
    double highPower = 0.0, lowPower = 0.0;  // above and below 250 Hz
    std::vector<double> blockPower;          // K-weighted, left plus right, per 100 ms
    double orderWeighted[ORDERS] = {};       // the same, per order
    std::vector<float> samples[2];           // the whole song, left and right
    double lastSoundSeconds = 0.0;           // the end of the last 100 ms above -60 dB
    double tailPeak = 0.0;                   // over the song's last half second
    int lastOrder = -1;
    bool orderWentBack = false;
};

// The frame's K-weighted power, left plus right.
double measure_frame(Render& r, float left, float right, Biquad (&filters)[2][4]) {
    const float sides[2] = {left, right};
    double weighted = 0.0;
    for (int side = 0; side < 2; ++side) {
        const double high = biquad_run(filters[side][0], sides[side]);
        const double low = biquad_run(filters[side][1], sides[side]);
        const double k = biquad_run(filters[side][3], biquad_run(filters[side][2], sides[side]));
        r.highPower += high * high;
        r.lowPower += low * low;
        weighted += k * k;
    }
    r.blockPower.back() += weighted / BLOCK_FRAMES;
    r.leftPower += left * left;
    r.rightPower += right * right;
    r.crossPower += left * right;
    r.samples[0].push_back(left);
    r.samples[1].push_back(right);
    return weighted;
}

const Render& render() {
    static const Render result = [] {
        Render r;
        openmpt::module module(module_bytes());
        const double songSeconds = module.get_duration_seconds();
        std::vector<float> left(BLOCK_FRAMES), right(BLOCK_FRAMES);
        double orderFrames[ORDERS] = {}, barFrames[ORDERS][MAX_ORDER_ROWS / ROWS_PER_BAR] = {};
        Biquad filters[2][4];
        for (auto& side : filters) {
            side[0] = butterworth(250.0, true);
            side[1] = butterworth(250.0, false);
            side[2] = k_shelf();
            side[3] = k_high_pass();
        }
        // Each read is one 100 ms block, so that blocks and song positions line up.
        while (true) {
            const int order = module.get_current_order();
            const int row = module.get_current_row();
            // Past the end libopenmpt fades its output for a moment and reports order 0.
            const double position = module.get_position_seconds();
            const bool inSong = position < songSeconds;
            const bool inTail = inSong && position >= songSeconds - 0.5;
            const size_t frames = module.read(RENDER_RATE, left.size(), left.data(), right.data());
            if (frames == 0)
                break;
            r.seconds += static_cast<double>(frames) / RENDER_RATE;
            r.blockPower.push_back(0.0);
            double blockPeak = 0.0, blockWeighted = 0.0;
            for (size_t i = 0; i < frames; ++i) {
                const double framePeak = std::max(std::fabs(double(left[i])), std::fabs(double(right[i])));
                blockPeak = std::max(blockPeak, framePeak);
                blockWeighted += measure_frame(r, left[i], right[i], filters);
            }
            r.peak = std::max(r.peak, blockPeak);
            if (inTail)
                r.tailPeak = std::max(r.tailPeak, blockPeak);
            if (inSong && 20.0 * std::log10(std::max(blockPeak, 1e-10)) > -60.0)
                r.lastSoundSeconds = r.seconds;
            if (!inSong || order < 0 || order >= ORDERS || row < 0 || row >= ORDER_ROWS[order])
                continue;
            if (order < r.lastOrder)
                r.orderWentBack = true;
            r.lastOrder = order;
            r.orderWeighted[order] += blockWeighted;
            for (size_t i = 0; i < frames; ++i) {
                const double power = (left[i] * left[i] + right[i] * right[i]) / 2.0;
                r.orderPower[order] += power;
                r.barPower[order][row / ROWS_PER_BAR] += power;
            }
            orderFrames[order] += frames;
            barFrames[order][row / ROWS_PER_BAR] += frames;
        }
        for (int o = 0; o < ORDERS; ++o) {
            r.orderPower[o] /= std::max(orderFrames[o], 1.0);
            r.orderWeighted[o] /= std::max(orderFrames[o], 1.0);
            for (int b = 0; b < MAX_ORDER_ROWS / ROWS_PER_BAR; ++b)
                r.barPower[o][b] /= std::max(barFrames[o][b], 1.0);
        }
        return r;
    }();
    return result;
}

// Loudness range as the loudness meters report it: short-term loudness every 100 ms, blocks
// below -70 LUFS and then those 20 LU under their mean left out, the 95th percentile less
// the 10th.
double loudness_range(const std::vector<double>& blockPower) {
    std::vector<double> shortTerm;
    for (size_t last = SHORT_TERM_BLOCKS; last <= blockPower.size(); ++last) {
        double power = 0.0;
        for (size_t b = last - SHORT_TERM_BLOCKS; b < last; ++b)
            power += blockPower[b] / SHORT_TERM_BLOCKS;
        if (-0.691 + decibels(power) > -70.0)
            shortTerm.push_back(power);
    }
    double mean = 0.0;
    for (double power : shortTerm)
        mean += power / shortTerm.size();
    std::vector<double> gated;
    for (double power : shortTerm)
        if (decibels(power) > decibels(mean) - 20.0)
            gated.push_back(decibels(power));
    std::sort(gated.begin(), gated.end());
    if (gated.empty())
        return 0.0;
    const auto percentile = [&](double p) {
        return gated[static_cast<size_t>(std::lround(p * (gated.size() - 1)))];
    };
    return percentile(0.95) - percentile(0.10);
}

// Integrated loudness as the loudness meters report it: 400 ms windows every 100 ms, those
// below -70 LUFS left out, then those 10 LU under the mean of the rest.
double integrated_loudness(const std::vector<double>& blockPower) {
    std::vector<double> windows;
    for (size_t last = MOMENTARY_BLOCKS; last <= blockPower.size(); ++last) {
        double power = 0.0;
        for (size_t b = last - MOMENTARY_BLOCKS; b < last; ++b)
            power += blockPower[b] / MOMENTARY_BLOCKS;
        if (lufs(power) > -70.0)
            windows.push_back(power);
    }
    const auto mean_above = [&](double gate) {
        double sum = 0.0;
        int count = 0;
        for (double power : windows)
            if (lufs(power) > gate) {
                sum += power;
                ++count;
            }
        return count ? sum / count : 0.0;
    };
    return lufs(mean_above(lufs(mean_above(-70.0)) - 10.0));
}

// In-place radix-2 transform; the size is a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / length);
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k, w *= step) {
                const std::complex<double> odd = w * a[start + k + length / 2];
                a[start + k + length / 2] = a[start + k] - odd;
                a[start + k] += odd;
            }
        }
    }
}

// The song's power spectrum, both sides, summed over Hann windows: power per bin.
std::vector<double> power_spectrum(const Render& r) {
    std::vector<double> spectrum(SPECTRUM_FRAMES / 2 + 1, 0.0);
    std::vector<std::complex<double>> window(SPECTRUM_FRAMES);
    for (const std::vector<float>& side : r.samples)
        for (size_t start = 0; start + SPECTRUM_FRAMES <= side.size(); start += SPECTRUM_FRAMES) {
            for (int i = 0; i < SPECTRUM_FRAMES; ++i)
                window[i] = side[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / SPECTRUM_FRAMES));
            fft(window);
            for (size_t bin = 0; bin < spectrum.size(); ++bin)
                spectrum[bin] += std::norm(window[bin]);
        }
    return spectrum;
}

// The share of the audible power (20 Hz up) between `fromHz` and `toHz`.
double band_share(const std::vector<double>& spectrum, double fromHz, double toHz) {
    double band = 0.0, total = 0.0;
    for (size_t bin = 0; bin < spectrum.size(); ++bin) {
        const double hz = bin * double(RENDER_RATE) / SPECTRUM_FRAMES;
        if (hz >= 20.0)
            total += spectrum[bin];
        if (hz >= fromHz && hz < toHz)
            band += spectrum[bin];
    }
    return band / total;
}

// The true peak: the wave between the samples, rebuilt at four times the rate by a
// Hann-windowed sinc around every sample within 3 dB of the sample peak (overs of more than
// that would need a sound near the top of the band, which no instrument here has).
double true_peak(const Render& r) {
    const int taps = 16;  // on each side of the point rebuilt
    double peak = r.peak;
    for (const std::vector<float>& side : r.samples)
        for (size_t i = taps; i + taps < side.size(); ++i) {
            if (std::fabs(side[i]) < r.peak * 0.7)
                continue;
            for (size_t from : {i - 1, i})
                for (int phase = 1; phase < 4; ++phase) {
                    const double offset = phase / 4.0;
                    double value = 0.0;
                    for (int k = 1 - taps; k <= taps; ++k) {
                        const double x = offset - k;
                        const double window = 0.5 + 0.5 * std::cos(M_PI * x / taps);
                        value += side[from + k] * window * std::sin(M_PI * x) / (M_PI * x);
                    }
                    peak = std::max(peak, std::fabs(value));
                }
        }
    return peak;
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
    ASSERT_EQ(module.get_num_orders(), ORDERS);
    for (int order = 0; order < ORDERS; ++order)
        EXPECT_EQ(module.get_pattern_num_rows(module.get_order_pattern(order)), ORDER_ROWS[order]) << order;
    EXPECT_EQ(module.get_current_speed(), 6);
    EXPECT_EQ(module.get_current_tempo(), 125);
    EXPECT_NEAR(module.get_duration_seconds(), EXPECTED_SECONDS, 0.01);
}

TEST(Music, PlaysOnceToTheEndOfTheEnding) {
    const Render& r = render();
    EXPECT_NEAR(r.seconds, EXPECTED_SECONDS, EXPECTED_SECONDS * 0.01);
    EXPECT_EQ(r.lastOrder, ENDING_ORDER);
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
    // The last chord has died away before the song stops: no sound is cut off, and the song
    // stops soon after, with no run of silence at the end.
    EXPECT_LT(20.0 * std::log10(std::max(r.tailPeak, 1e-10)), -60.0);
    EXPECT_GT(r.lastSoundSeconds, EXPECTED_SECONDS - 1.0);
}

// Loud enough to stand beside other productions, with the peaks still under -1 dB (above).
TEST(Music, IntegratedLoudnessAtLeastMinus17Lufs) {
    EXPECT_GE(integrated_loudness(render().blockPower), -17.0);
}

// Presence without boxiness: little of the energy in the low mids, enough where the ear is
// most sensitive.
TEST(Music, EnergyLeavesTheLowMidsForThePresenceRange) {
    const std::vector<double> spectrum = power_spectrum(render());
    EXPECT_LE(band_share(spectrum, 120.0, 500.0), 0.35);
    EXPECT_GE(band_share(spectrum, 1000.0, 4000.0), 0.12);
}

TEST(Music, TruePeakAtMostMinusOneDecibel) {
    EXPECT_LE(20.0 * std::log10(true_peak(render())), -1.0);
}

// The arc: the reveal opens quiet and builds, the wisp swarm breaks down well under the
// climax of orders 6 to 9, which stands above every section before it.
TEST(Music, EveryOrderSoundsAlongTheArc) {
    const Render& r = render();
    double level[ORDERS];
    for (int order = 0; order < ORDERS; ++order) {
        level[order] = decibels(r.orderPower[order]);
        EXPECT_GT(level[order], -40.0) << "order " << order;
    }
    for (int bar = 1; bar < 4; ++bar)
        EXPECT_GT(decibels(r.barPower[0][bar]), decibels(r.barPower[0][bar - 1]) + 0.5) << "bar " << bar;
    EXPECT_GT(decibels(r.barPower[0][3]), decibels(r.barPower[0][0]) + 6.0);
    for (int climax = 6; climax <= 9; ++climax) {
        EXPECT_LT(level[5], level[climax] - 5.0) << "order " << climax;
        // ... but breathes without a hole: within 7 LU as heard.
        EXPECT_GE(lufs(r.orderWeighted[5]), lufs(r.orderWeighted[climax]) - 7.0) << "order " << climax;
        for (int before = 0; before <= 4; ++before)
            EXPECT_GT(level[climax], level[before] + 1.0) << "order " << climax << " over " << before;
    }
    EXPECT_GT(level[2], level[1]);  // the landscape lifts
    EXPECT_GE(loudness_range(r.blockPower), 6.0);
}

// Spread across the stereo field: left and right far from one signal.
TEST(Music, IsWideStereo) {
    const Render& r = render();
    EXPECT_LE(r.crossPower / std::sqrt(r.leftPower * r.rightPower), 0.8);
}

TEST(Music, AtLeastAThirdOfTheEnergyAbove250Hz) {
    const Render& r = render();
    EXPECT_GE(r.highPower / (r.highPower + r.lowPower), 1.0 / 3.0);
}

const std::set<std::string> DRUMS = {"Kick", "Snare", "Clap", "Closed hat", "Open hat", "Crash", "Tom", "Shaker"};

// What the drums play in the first bar of an order: each hit as row, instrument and volume.
// The crash that opens a section is left out: it marks the change, it is not new material.
std::vector<std::string> first_bar_of_drums(openmpt::module& module, int order) {
    const std::vector<std::string> names = module.get_instrument_names();
    const int pattern = module.get_order_pattern(order);
    std::vector<std::string> hits;
    for (int row = 0; row < ROWS_PER_BAR; ++row)
        for (int channel = 0; channel < module.get_num_channels(); ++channel) {
            const auto command = [&](int which) {
                return module.get_pattern_row_channel_command(pattern, row, channel, which);
            };
            const int note = command(openmpt::module::command_note);
            const int instrument = command(openmpt::module::command_instrument);
            if (note >= 1 && note <= 120 && instrument >= 1 && instrument <= int(names.size()) &&
                DRUMS.count(names[instrument - 1]) && names[instrument - 1] != "Crash")
                hits.push_back(std::to_string(row) + " " + names[instrument - 1] + " " +
                               std::to_string(command(openmpt::module::command_volume)));
        }
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Each order of the groove opens with a beat of its own, so that the listener hears it move
// on: the landscape's two orders, the dot cloud's two, and every order of the climax.
TEST(Music, EachOrderOfTheGrooveOpensWithANewBeat) {
    openmpt::module module(module_bytes());
    for (int order : {2, 4, 7, 8, 9})
        EXPECT_NE(first_bar_of_drums(module, order), first_bar_of_drums(module, order - 1)) << "order " << order;
}

// The puzzle pieces land on rows 0, 2, 3 and 6 of every eight: order 0's drums strike on
// exactly those rows.
TEST(Music, RevealDrumsOnTheLandingRows) {
    openmpt::module module(module_bytes());
    const std::vector<std::string> names = module.get_instrument_names();
    const int pattern = module.get_order_pattern(0);
    for (int row = 0; row < ORDER_ROWS[0]; ++row) {
        bool drumStruck = false;
        for (int channel = 0; channel < module.get_num_channels(); ++channel) {
            const int note = module.get_pattern_row_channel_command(pattern, row, channel,
                                                                    openmpt::module::command_note);
            const int instrument = module.get_pattern_row_channel_command(
                pattern, row, channel, openmpt::module::command_instrument);
            if (note >= 1 && note <= 120 && instrument >= 1 && instrument <= int(names.size()) &&
                DRUMS.count(names[instrument - 1]))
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
    small.patterns[1].cells[7 * 2 + 1] = XmCell{XM_NOTE_OFF, 0, 0, 0, 0};
    XmInstrument instrument = {};
    instrument.name = "Square";
    instrument.sample.data = {0, 1000, -1000, 32767, -32768};
    instrument.sample.loopType = XM_LOOP_FORWARD;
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
