#pragma once
// Offline capture: the production drawn frame by frame on a simulated clock, with the music
// decoded offline, so that two captures of the same assets are identical.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A moment of the production: seconds, or the first frame at an order and row.
struct CaptureTime {
    bool byPosition;
    double seconds;
    uint32_t order, row;
};

struct CaptureShot {
    CaptureTime time;
    std::string path;
};

struct CaptureOptions {
    int rate = 60;
    int scale = 1;
    bool aspect = false;            // 4:3 frames (320x240 per scale) as on the original screen
    bool hasFrom = false, hasTo = false;
    CaptureTime from = {}, to = {};
    std::string pngDirectory;
    std::string wavPath;
    std::string videoPath;
    std::vector<CaptureShot> shots;
    std::string stripPath;          // all shots side by side, three to a row
    bool printHashes = false;
    bool progress = true;
};

// Parses a time: "12.5" (seconds) or "3:16" (order:row). False when it is neither.
bool capture_parse_time(const char* text, CaptureTime* time);

// Runs the capture in the working directory; returns the exit status.
int capture_run(const CaptureOptions& options);

// Frame outputs (capture_output.cpp).
struct FrameWriter {
    int width, height;              // of the written frames
    std::vector<uint32_t> scaled;
};
void frame_writer_init(FrameWriter* writer, int scale, bool aspect);
// Scales a 320x200 frame by nearest neighbour into writer->scaled.
void frame_writer_scale(FrameWriter* writer, const uint32_t* frame);
bool frame_writer_png(const FrameWriter* writer, const std::string& path);

// Shots gathered into one picture, three to a row, with a thin black gap between them.
struct StripWriter {
    int columns, rows, cellWidth, cellHeight;
    std::vector<uint32_t> pixels;
};
void strip_init(StripWriter* strip, int shots, const FrameWriter* frame);
void strip_place(StripWriter* strip, int index, const FrameWriter* frame);
bool strip_png(const StripWriter* strip, const std::string& path);

// A 16-bit stereo WAV file written as the music is rendered.
struct WavWriter {
    FILE* file;
    uint32_t frames;
};
bool wav_open(WavWriter* wav, const std::string& path);
void wav_write(WavWriter* wav, const float* interleaved, size_t frames);
bool wav_close(WavWriter* wav);

// The video encoder: raw frames piped to ffmpeg, muxed with the rendered sound at the end.
struct VideoWriter {
    FILE* pipe;
    std::string silentPath;         // the frames alone, before the sound is added
};
std::string find_on_path(const char* program);
bool video_open(VideoWriter* video, const std::string& outPath, int width, int height, int rate);
void video_write(VideoWriter* video, const FrameWriter* frame);
bool video_close(VideoWriter* video, const std::string& outPath, const std::string& wavPath);
