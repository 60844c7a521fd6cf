// Every instrument is a few lines of signal: oscillators summed from sine harmonics (so
// that the pitched ones stay band-limited and their loops close on whole cycles), noise
// shaped by one-pole and state-variable filters, and exponential decays.
#include "content/music_synth.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

typedef std::vector<double> Signal;

const double PI = 3.14159265358979323846;
const double SAMPLE_PEAK = 0.98;  // of full scale, leaving room for players that mix hotter; the mix level is set by the patterns
const int8_t BASE_FINETUNE = 2;   // lifts the 128-frame cycle to C4 within half a cent
const int LOOP_CYCLES = 256;      // cycles in the loop of the chorused instruments
const double PAD_DRIVE = 1.5;     // soft saturation of the sustained voices (see drive)
const double LEAD_DRIVE = 1.5;

int frames_for(double seconds) { return static_cast<int>(seconds * SYNTH_RATE); }

double seconds_at(int frame) { return frame / SYNTH_RATE; }

// Deterministic noise of its own, so that making the music never moves the shared generator.
struct Noise {
    uint32_t state;
};

double noise_next(Noise& noise) {
    noise.state = noise.state * 1664525u + 1013904223u;
    return (noise.state >> 8) / 8388608.0 - 1.0;
}

// One-pole low-pass; high-pass is the input less the low-pass.
struct OnePole {
    double coefficient;
    double state;
};

OnePole one_pole(double cutoffHz) { return {1.0 - std::exp(-2.0 * PI * cutoffHz / SYNTH_RATE), 0.0}; }

double low_pass(OnePole& filter, double input) {
    filter.state += filter.coefficient * (input - filter.state);
    return filter.state;
}

double high_pass(OnePole& filter, double input) { return input - low_pass(filter, input); }

// Chamberlin state-variable filter, run twice per frame so that it stays stable up high.
struct BandPass {
    double low;
    double band;
};

double band_pass(BandPass& filter, double input, double centreHz, double damping) {
    const double f = 2.0 * std::sin(PI * std::min(centreHz, SYNTH_RATE / 4.0) / (2.0 * SYNTH_RATE));
    for (int pass = 0; pass < 2; ++pass) {
        filter.low += f * filter.band;
        const double high = input - filter.low - damping * filter.band;
        filter.band += f * high;
    }
    return filter.band;
}

XmEnvelope envelope(std::initializer_list<std::pair<int, int>> points, int sustainPoint) {
    XmEnvelope result = {};
    for (const std::pair<int, int>& point : points) {
        result.points[result.pointCount][0] = static_cast<uint16_t>(point.first);
        result.points[result.pointCount][1] = static_cast<uint16_t>(point.second);
        ++result.pointCount;
    }
    result.flags = 1;
    if (sustainPoint >= 0) {
        result.sustainPoint = static_cast<uint8_t>(sustainPoint);
        result.flags |= 2;
    }
    return result;
}

// Scales the signal to SAMPLE_PEAK of full scale and wraps it as an instrument. A one-shot
// sample fades out over its last 8 ms, so that cutting it short leaves no click.
XmInstrument make_instrument(const char* name, Signal signal, bool looped = false) {
    const int fadeFrames = std::min<int>(frames_for(0.008), signal.size());
    for (int i = 0; i < fadeFrames && !looped; ++i)
        signal[signal.size() - 1 - i] *= static_cast<double>(i) / fadeFrames;
    double peak = 0.0;
    for (double value : signal)
        peak = std::max(peak, std::fabs(value));
    const double scale = peak > 0.0 ? SAMPLE_PEAK * 32767.0 / peak : 0.0;
    XmInstrument instrument = {};
    instrument.name = name;
    instrument.sample.name = name;
    instrument.sample.data.reserve(signal.size());
    for (double value : signal)
        instrument.sample.data.push_back(static_cast<int16_t>(std::lround(value * scale)));
    instrument.sample.volume = 64;
    instrument.sample.panning = 128;
    instrument.sample.finetune = BASE_FINETUNE;
    instrument.sample.relativeNote = SYNTH_RELATIVE_NOTE;
    instrument.sample.loopType = XM_LOOP_NONE;
    return instrument;
}

// Soft saturation: the rare peaks where the harmonics line up are rounded off, so that a
// sustained voice carries more level under the same peak. A pointwise curve keeps a loop of
// whole cycles seamless.
void drive(Signal& signal, double amount) {
    double peak = 0.0;
    for (double value : signal)
        peak = std::max(peak, std::fabs(value));
    if (peak <= 0.0)
        return;
    for (double& value : signal)
        value = std::tanh(amount * value / peak);
}

void set_loop(XmInstrument& instrument, uint32_t start, uint32_t length) {
    instrument.sample.loopType = XM_LOOP_FORWARD;
    instrument.sample.loopStart = start;
    instrument.sample.loopLength = length;
}

// Adds harmonics 1..amplitudes.size() of a wave with `cycles` cycles over `frames` frames,
// starting at `from`; whole cycles make the span loop seamlessly.
void add_wave(Signal& out, int from, int frames, double cycles, const std::vector<double>& amplitudes,
              Noise& phases) {
    for (size_t h = 0; h < amplitudes.size(); ++h) {
        const double phase = PI * (noise_next(phases) + 1.0);
        const double step = 2.0 * PI * (h + 1) * cycles / frames;
        for (int i = 0; i < frames; ++i)
            out[from + i] += amplitudes[h] * std::sin(phase + step * i);
    }
}

// Saw harmonics rolled off above `brightness` (a gentle two-pole low-pass in harmonic numbers).
std::vector<double> saw_harmonics(int count, double brightness) {
    std::vector<double> amplitudes;
    for (int h = 1; h <= count; ++h) {
        const double ratio = h / brightness;
        amplitudes.push_back(1.0 / h / (1.0 + ratio * ratio));
    }
    return amplitudes;
}

// Six detuned squares (three odd harmonics each): the metallic ring of hats and cymbals.
double metal(double t, double scale) {
    static const double partials[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double sum = 0.0;
    for (double partial : partials)
        for (int h = 1; h <= 5; h += 2)
            sum += std::sin(2.0 * PI * partial * scale * h * t) / h;
    return sum / 6.0;
}

Signal cymbal(double seconds, double decay, uint32_t seed) {
    Signal out(frames_for(seconds));
    Noise noise = {seed};
    OnePole lowCut = one_pole(2500.0);
    OnePole lowCut2 = one_pole(2500.0);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        const double raw = 0.7 * noise_next(noise) + 0.5 * metal(t, 3.1);
        const double body = high_pass(lowCut2, high_pass(lowCut, raw));
        out[i] = body * (0.75 * std::exp(-t / decay) + 0.25 * std::exp(-t / 0.08));
    }
    return out;
}

// Three saws, one in tune and two `spread` cycles apart over the loop, for a slow chorus.
// The lowest harmonics are thinned (the chords sit where the mix gets boxy) and the upper
// ones kept bright, so that the pad reads as air around the chord rather than a wall.
XmInstrument pad_of(const char* name, uint32_t seed, int spread, int8_t finetune) {
    const int frames = LOOP_CYCLES * SYNTH_CYCLE;
    Signal out(frames, 0.0);
    Noise phases = {seed};
    std::vector<double> amplitudes = saw_harmonics(40, 10.0);
    for (size_t h = 0; h < amplitudes.size(); ++h) {
        const double harmonic = static_cast<double>(h + 1);
        amplitudes[h] *= harmonic * harmonic / (harmonic * harmonic + 3.0);
    }
    for (int detune : {-spread, 0, spread})
        add_wave(out, 0, frames, LOOP_CYCLES + detune, amplitudes, phases);
    drive(out, PAD_DRIVE);
    XmInstrument instrument = make_instrument(name, out, true);
    set_loop(instrument, 0, frames);
    instrument.sample.finetune = finetune;
    instrument.volumeEnvelope = envelope({{0, 0}, {20, 64}, {60, 52}, {61, 52}}, 3);
    instrument.fadeout = 700;
    return instrument;
}

}  // namespace

XmInstrument synth_kick() {
    Signal out(frames_for(0.45));
    Noise noise = {11};
    OnePole click = one_pole(5000.0);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        const double pitch = 48.0 + 120.0 * std::exp(-t / 0.03);
        phase += 2.0 * PI * pitch / SYNTH_RATE;
        const double body = std::sin(phase) * std::exp(-t / 0.15);
        const double attack = low_pass(click, noise_next(noise)) * std::exp(-t / 0.004);
        out[i] = std::tanh(1.6 * body + 1.2 * attack);
    }
    return make_instrument("Kick", out);
}

XmInstrument synth_snare() {
    Signal out(frames_for(0.32));
    Noise noise = {23};
    OnePole lowCut = one_pole(900.0);
    OnePole highCut = one_pole(9000.0);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        const double tone = (std::sin(2.0 * PI * 185.0 * t) + 0.5 * std::sin(2.0 * PI * 330.0 * t)) *
                            std::exp(-t / 0.045);
        const double rattle = low_pass(highCut, high_pass(lowCut, noise_next(noise))) * std::exp(-t / 0.12);
        out[i] = std::tanh(1.6 * (0.6 * tone + 1.2 * rattle));  // driven a little for body
    }
    return make_instrument("Snare", out);
}

XmInstrument synth_clap() {
    Signal out(frames_for(0.3));
    Noise noise = {37};
    BandPass filter = {};
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        // Three quick hands, then the room.
        double level = 0.35 * std::exp(-t / 0.08);
        for (double start : {0.0, 0.011, 0.022})
            if (t >= start)
                level += std::exp(-(t - start) / 0.0045);
        out[i] = std::tanh(1.6 * band_pass(filter, noise_next(noise), 1300.0, 0.9) * level);
    }
    return make_instrument("Clap", out);
}

XmInstrument synth_closed_hat() {
    Signal out = cymbal(0.12, 0.03, 41);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] *= std::exp(-seconds_at(i) / 0.05);
    return make_instrument("Closed hat", out);
}

XmInstrument synth_open_hat() {
    Signal out = cymbal(0.45, 0.12, 43);
    return make_instrument("Open hat", out);
}

XmInstrument synth_crash() {
    Signal out = cymbal(2.0, 0.6, 47);
    return make_instrument("Crash", out);
}

XmInstrument synth_tom() {
    Signal out(frames_for(0.4));
    Noise noise = {53};
    OnePole soften = one_pole(1800.0);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        phase += 2.0 * PI * (110.0 + 70.0 * std::exp(-t / 0.05)) / SYNTH_RATE;
        const double skin = low_pass(soften, noise_next(noise)) * std::exp(-t / 0.01);
        out[i] = std::sin(phase) * std::exp(-t / 0.22) + 0.4 * skin;
    }
    return make_instrument("Tom", out);
}

XmInstrument synth_shaker() {
    Signal out(frames_for(0.09));
    Noise noise = {59};
    BandPass filter = {};
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        const double level = (1.0 - std::exp(-t / 0.004)) * std::exp(-t / 0.025);
        out[i] = band_pass(filter, noise_next(noise), 7000.0, 0.7) * level;
    }
    return make_instrument("Shaker", out);
}

// A saw whose brightness falls over the first cycles (a filter envelope baked into the
// sample), then one steady cycle that loops. Every harmonic starts each cycle at phase 0,
// so changing the harmonics at a cycle boundary leaves no step in the wave.
XmInstrument synth_bass() {
    const int attackCycles = 40;
    Signal out((attackCycles + 1) * SYNTH_CYCLE, 0.0);
    for (int cycle = 0; cycle <= attackCycles; ++cycle) {
        const double opening = cycle < attackCycles ? 10.0 * std::exp(-cycle / 10.0) : 0.0;
        const std::vector<double> amplitudes = saw_harmonics(32, 5.0 + opening);
        for (int i = 0; i < SYNTH_CYCLE; ++i) {
            double value = 0.0;
            for (size_t h = 0; h < amplitudes.size(); ++h)
                value += amplitudes[h] * std::sin(2.0 * PI * (h + 1) * i / SYNTH_CYCLE);
            value += 0.2 * std::sin(2.0 * PI * i / SYNTH_CYCLE);  // extra weight on the fundamental
            out[cycle * SYNTH_CYCLE + i] = value;
        }
    }
    XmInstrument instrument = make_instrument("Bass", out, true);
    set_loop(instrument, attackCycles * SYNTH_CYCLE, SYNTH_CYCLE);
    instrument.volumeEnvelope = envelope({{0, 64}, {10, 50}, {40, 42}, {41, 42}}, 3);
    instrument.fadeout = 2400;
    return instrument;
}

XmInstrument synth_pad() { return pad_of("Pad", 61, 1, BASE_FINETUNE); }

// The pad's partner on the other side of the stereo field: its own phases, a chorus twice as
// fast and the whole of it 6 cents sharp, so that the two sides never sound as one.
XmInstrument synth_pad_detuned() { return pad_of("Pad detuned", 62, 2, BASE_FINETUNE + 8); }

// Plucked: a bright hollow wave whose upper harmonics die first.
XmInstrument synth_pluck() {
    Signal out(frames_for(0.7), 0.0);
    for (int h = 1; h <= 14; ++h) {
        const double amplitude = (h % 2 ? 1.0 : 0.45) / h;
        const double step = 2.0 * PI * h / SYNTH_CYCLE;
        const double decay = 0.45 / (1.0 + 0.35 * h);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += amplitude * std::sin(step * i) * std::exp(-seconds_at(i) / decay);
    }
    return make_instrument("Pluck", out);
}

// Square-leaning lead, two voices a cycle apart over the loop, with a gentle delayed vibrato.
XmInstrument synth_lead() {
    const int frames = LOOP_CYCLES * SYNTH_CYCLE;
    Signal out(frames, 0.0);
    Noise phases = {67};
    std::vector<double> amplitudes;
    for (int h = 1; h <= 12; ++h)
        amplitudes.push_back((h % 2 ? 1.0 : 0.35) / h / (1.0 + (h / 7.0) * (h / 7.0)));
    for (int detune : {0, 1})
        add_wave(out, 0, frames, LOOP_CYCLES + detune, amplitudes, phases);
    drive(out, LEAD_DRIVE);
    XmInstrument instrument = make_instrument("Lead", out, true);
    set_loop(instrument, 0, frames);
    instrument.volumeEnvelope = envelope({{0, 0}, {2, 64}, {14, 50}, {15, 50}}, 3);
    instrument.fadeout = 1400;
    instrument.vibratoSweep = 60;
    instrument.vibratoDepth = 4;
    instrument.vibratoRate = 12;
    return instrument;
}

// Two-operator bell: a modulator at 3.5 times the pitch whose depth fades as the bell rings.
XmInstrument synth_bell() {
    Signal out(frames_for(1.6));
    const double pitch = SYNTH_RATE / SYNTH_CYCLE;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        const double index = 3.0 * std::exp(-t / 0.25);
        const double modulator = index * std::sin(2.0 * PI * 3.5 * pitch * t);
        out[i] = (std::sin(2.0 * PI * pitch * t + modulator) + 0.3 * std::sin(4.0 * PI * pitch * t)) *
                 std::exp(-t / 0.55) * (1.0 - std::exp(-t / 0.002));
    }
    return make_instrument("Bell", out);
}

// Noise through a band-pass that climbs from 250 Hz to 7 kHz while it swells and sweeps from
// left to right: 16 rows long (96 ticks at speed 6).
XmInstrument synth_riser() {
    const double seconds = 1.92;
    Signal out(frames_for(seconds));
    Noise noise = {71};
    BandPass filter = {};
    for (size_t i = 0; i < out.size(); ++i) {
        const double progress = seconds_at(i) / seconds;
        const double centre = 250.0 * std::pow(28.0, progress);
        const double level = progress * progress * (1.0 - std::exp(-(1.0 - progress) / 0.01));
        out[i] = band_pass(filter, noise_next(noise), centre, 0.35) * level;
    }
    XmInstrument instrument = make_instrument("Riser", out);
    instrument.panEnvelope = envelope({{0, 8}, {96, 56}}, -1);
    return instrument;
}

// A cymbal played backwards: it swells into the downbeat 8 rows after it starts.
XmInstrument synth_reverse_cymbal() {
    Signal out = cymbal(0.96, 0.35, 73);
    std::reverse(out.begin(), out.end());
    return make_instrument("Reverse cymbal", out);
}

// A deep falling boom with a burst of dark noise, for downbeats that open a section.
XmInstrument synth_impact() {
    Signal out(frames_for(1.6));
    Noise noise = {79};
    OnePole dark = one_pole(600.0);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = seconds_at(i);
        phase += 2.0 * PI * (34.0 + 60.0 * std::exp(-t / 0.15)) / SYNTH_RATE;
        const double boom = std::sin(phase) * std::exp(-t / 0.55);
        const double burst = low_pass(dark, noise_next(noise)) * std::exp(-t / 0.12);
        out[i] = std::tanh(1.3 * boom + 1.5 * burst);
    }
    return make_instrument("Impact", out);
}
