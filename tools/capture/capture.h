#pragma once
// Offline capture: the production drawn frame by frame on a simulated clock, with the music
// decoded offline, so that two captures of the same assets are identical. Frames are drawn in
// order on one thread; writing them (PNG, hash, video conversion) runs on worker threads.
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
    std::string dataDirectory;      // where the assets are; empty: the working directory
    std::string pngDirectory;
    std::string wavPath;
    std::string videoPath;
    std::string videoPreset;        // empty: chosen by the frame size
    std::vector<CaptureShot> shots;
    std::string stripPath;          // all shots side by side, three to a row
    int jobs = 0;                   // worker threads; 0: one per core the process may use
    bool printHashes = false;
    bool profile = false;           // print the cost of drawing, per order
    bool progress = true;
};

// Parses a time: "12.5" (seconds) or "3:16" (order:row). False when it is neither.
bool capture_parse_time(const char* text, CaptureTime* time);

struct PlatformMusic;

// The music, ondrel.mo3 in the working directory; null, after saying so, when it cannot be played.
PlatformMusic* capture_open_music();

// Checks the times against the song: an order or row the song does not have, a time past its
// end, --from not before --to. Prints what is wrong and returns false. Moves the decoder.
bool capture_check_times(const CaptureOptions& options, PlatformMusic* music);

// Checks that every output can be made where it is named, before anything is drawn: its folder
// is there and writable and the name is not a folder. Prints "cannot write" for each that
// cannot, with the reason, and returns false.
bool capture_check_outputs(const CaptureOptions& options);

// Runs the capture in the working directory; returns the exit status.
int capture_run(const CaptureOptions& options);

// The worker threads to use: one per core this process may run on.
int capture_default_jobs();

// Frame outputs (capture_output.cpp). Each function works on its own buffers, so workers can
// run them side by side.
struct FrameSize {
    int width, height;              // of the written frames
};
FrameSize capture_frame_size(int scale, bool aspect);
// Scales a 320x200 frame by nearest neighbour into scaled (size.width x size.height).
void capture_scale(FrameSize size, const uint32_t* frame, std::vector<uint32_t>* scaled);
// Writes scaled pixels as an RGB PNG: a frame of a sequence with the settings made for frames
// written by the thousand, a single picture (a shot, the strip) with the writer's own, so that
// the same pixels always give the same bytes as the pictures kept with the sources.
enum class PngUse { SequenceFrame, Single };
bool capture_write_png(const std::string& path, const uint32_t* pixels, int width, int height, int pitch, PngUse use);
// Converts scaled pixels to planar YUV 4:2:0 (BT.601, limited range), as the video is stored.
void capture_to_yuv420(FrameSize size, const uint32_t* scaled, std::vector<uint8_t>* yuv);

// Shots gathered into one picture, three to a row, with a thin black gap between them.
struct StripWriter {
    int columns, rows, cellWidth, cellHeight;
    std::vector<uint32_t> pixels;
};
void capture_strip_init(StripWriter* strip, int shots, FrameSize frame);
void capture_strip_place(StripWriter* strip, int index, FrameSize frame, const uint32_t* scaled);
bool capture_strip_png(const StripWriter* strip, const std::string& path);

// The music as 16-bit little-endian stereo samples, as the WAV file and the video store it.
void capture_sound_s16(const float* interleaved, size_t frames, std::vector<uint8_t>* bytes);

// A 16-bit stereo WAV file written as the music is rendered.
struct WavWriter {
    FILE* file;
    uint32_t frames;
};
bool capture_wav_open(WavWriter* wav, const std::string& path);
void capture_wav_write(WavWriter* wav, const std::vector<uint8_t>& s16);
bool capture_wav_close(WavWriter* wav);

// The video encoder: YUV frames and the sound piped to ffmpeg, put together at the end.
struct VideoWriter {
    FILE* pipe;                     // the frames' encoder
    FILE* soundPipe;                // the sound's encoder
    std::string silentPath;         // the frames alone, before the sound is added
    std::string soundPath;          // the sound alone
};
std::string capture_find_on_path(const char* program);
// The x264 preset for frames of that size: quick enough to keep up with the capture.
const char* capture_video_default_preset(FrameSize size);
bool capture_video_open(VideoWriter* video, const std::string& outPath, FrameSize size, int rate, const std::string& preset);
bool capture_video_write(VideoWriter* video, const std::vector<uint8_t>& yuv);
bool capture_video_write_sound(VideoWriter* video, const std::vector<uint8_t>& s16);
bool capture_video_close(VideoWriter* video, const std::string& outPath);
