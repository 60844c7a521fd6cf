// What the capture writes: scaled PNG frames, a WAV of the music, a video through ffmpeg.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "base/screen.h"
#include "capture/capture.h"
#include "formats/png_write.h"

static std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why nothing can be made in folder, or empty.
static std::string folder_problem(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return std::string(std::strerror(errno)) + " (the folder " + folder + ")";
    if (!S_ISDIR(info.st_mode))
        return folder + " is not a directory";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::string(std::strerror(errno)) + " (the folder " + folder + ")";
    return std::string();
}

// Why no file can be written at path, or empty.
static std::string file_problem(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "it is a directory";
    return folder_problem(folder_of(path));
}

// The --png folder is made when it is not there yet.
static std::string frames_folder_problem(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return folder_problem(folder_of(folder));
    return S_ISDIR(info.st_mode) ? folder_problem(folder) : "it is not a directory";
}

static bool report_output(const std::string& path, const std::string& problem) {
    if (problem.empty())
        return true;
    std::fprintf(stderr, "ondrelle-capture: cannot write %s: %s\n", path.c_str(), problem.c_str());
    return false;
}

bool capture_check_outputs(const CaptureOptions& options) {
    bool ok = true;
    if (!options.pngDirectory.empty())
        ok = report_output(options.pngDirectory, frames_folder_problem(options.pngDirectory)) && ok;
    for (const std::string* path : {&options.wavPath, &options.videoPath, &options.stripPath})
        if (!path->empty())
            ok = report_output(*path, file_problem(*path)) && ok;
    for (const CaptureShot& shot : options.shots)
        ok = report_output(shot.path, file_problem(shot.path)) && ok;
    return ok;
}

FrameSize capture_frame_size(int scale, bool aspect) {
    return FrameSize{SCREEN_WIDTH * scale, (aspect ? SCREEN_WIDTH * 3 / 4 : SCREEN_HEIGHT) * scale};
}

void capture_scale(FrameSize size, const uint32_t* frame, std::vector<uint32_t>* scaled) {
    scaled->resize(size_t(size.width) * size.height);
    std::vector<int> column(size_t(size.width));
    for (int x = 0; x < size.width; ++x)
        column[size_t(x)] = x * SCREEN_WIDTH / size.width;
    for (int y = 0; y < size.height; ++y) {
        int sourceRow = y * SCREEN_HEIGHT / size.height;
        uint32_t* out = &(*scaled)[size_t(y) * size.width];
        // An enlarged frame repeats each row: the one above is the same.
        if (y > 0 && sourceRow == (y - 1) * SCREEN_HEIGHT / size.height) {
            std::memcpy(out, out - size.width, size_t(size.width) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* source = frame + size_t(sourceRow) * SCREEN_WIDTH;
        for (int x = 0; x < size.width; ++x)
            out[x] = source[column[size_t(x)]];
    }
}

bool capture_write_png(const std::string& path, const uint32_t* pixels, int width, int height, int pitch, PngUse use) {
    return png_write_rgb32(path.c_str(), pixels, width, height, pitch, use == PngUse::SequenceFrame);
}

// BT.601 in the limited range, in 8-bit fixed point: what players assume for untagged video of
// this size.
static uint8_t luma(uint32_t p) {
    int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

void capture_to_yuv420(FrameSize size, const uint32_t* scaled, std::vector<uint8_t>* yuv) {
    const int w = size.width, h = size.height;
    yuv->resize(size_t(w) * h * 3 / 2);
    uint8_t* lumaPlane = yuv->data();
    uint8_t* uPlane = lumaPlane + size_t(w) * h;
    uint8_t* vPlane = uPlane + size_t(w / 2) * (h / 2);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        lumaPlane[i] = luma(scaled[i]);
    // Chroma from the sum of each 2x2 block of red, green and blue.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    uint32_t p = scaled[size_t(y * 2 + dy) * w + x * 2 + dx];
                    r += int(p >> 16 & 0xFF);
                    g += int(p >> 8 & 0xFF);
                    b += int(p & 0xFF);
                }
            size_t at = size_t(y) * (w / 2) + x;
            uPlane[at] = uint8_t(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            vPlane[at] = uint8_t(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
}

static const int STRIP_COLUMNS = 3, STRIP_GAP = 4;

void capture_strip_init(StripWriter* strip, int shots, FrameSize frame) {
    strip->columns = shots < STRIP_COLUMNS ? shots : STRIP_COLUMNS;
    strip->rows = (shots + STRIP_COLUMNS - 1) / STRIP_COLUMNS;
    strip->cellWidth = frame.width + STRIP_GAP;
    strip->cellHeight = frame.height + STRIP_GAP;
    strip->pixels.assign(size_t(strip->columns * strip->cellWidth) * strip->rows * strip->cellHeight, 0);
}

void capture_strip_place(StripWriter* strip, int index, FrameSize frame, const uint32_t* scaled) {
    int left = (index % STRIP_COLUMNS) * strip->cellWidth, top = (index / STRIP_COLUMNS) * strip->cellHeight;
    int pitch = strip->columns * strip->cellWidth;
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(&strip->pixels[size_t(top + y) * pitch + left], scaled + size_t(y) * frame.width,
                    size_t(frame.width) * sizeof(uint32_t));
}

bool capture_strip_png(const StripWriter* strip, const std::string& path) {
    int pitch = strip->columns * strip->cellWidth;
    // The gap after the last column and row is not part of the picture.
    return capture_write_png(path, strip->pixels.data(), pitch - STRIP_GAP, strip->rows * strip->cellHeight - STRIP_GAP,
                             pitch, PngUse::Single);
}

static const uint32_t WAV_RATE = 44100, WAV_CHANNELS = 2, WAV_BYTES_PER_SAMPLE = 2;

static void write_wav_header(FILE* file, uint32_t frames) {
    uint32_t dataBytes = frames * WAV_CHANNELS * WAV_BYTES_PER_SAMPLE;
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    append32le(header, 36 + dataBytes);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    append32le(header, 16);
    append16le(header, 1);   // PCM
    append16le(header, WAV_CHANNELS);
    append32le(header, WAV_RATE);
    append32le(header, WAV_RATE * WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    append16le(header, WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    append16le(header, 16);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    append32le(header, dataBytes);
    std::fwrite(header.data(), 1, header.size(), file);
}

bool capture_wav_open(WavWriter* wav, const std::string& path) {
    wav->file = std::fopen(path.c_str(), "wb");
    wav->frames = 0;
    if (!wav->file)
        return false;
    write_wav_header(wav->file, 0);
    return true;
}

// Rounded to 16 bits without dither, so the same music always gives the same bytes.
void capture_sound_s16(const float* interleaved, size_t frames, std::vector<uint8_t>* bytes) {
    bytes->resize(frames * WAV_CHANNELS * WAV_BYTES_PER_SAMPLE);
    for (size_t i = 0; i < frames * WAV_CHANNELS; ++i) {
        float sample = interleaved[i] * 32767.0f;
        sample = sample > 32767.0f ? 32767.0f : sample < -32768.0f ? -32768.0f : sample;
        put16le(&(*bytes)[i * WAV_BYTES_PER_SAMPLE], uint32_t(std::lround(sample)));
    }
}

void capture_wav_write(WavWriter* wav, const std::vector<uint8_t>& s16) {
    std::fwrite(s16.data(), 1, s16.size(), wav->file);
    wav->frames += uint32_t(s16.size() / (WAV_CHANNELS * WAV_BYTES_PER_SAMPLE));
}

bool capture_wav_close(WavWriter* wav) {
    if (!wav->file)
        return true;
    std::fseek(wav->file, 0, SEEK_SET);
    write_wav_header(wav->file, wav->frames);
    bool ok = !std::ferror(wav->file);
    ok = std::fclose(wav->file) == 0 && ok;
    wav->file = nullptr;
    return ok;
}

std::string capture_find_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string candidate = directories.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// Quotes a path for the shell that popen and system run.
static std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// x264 takes most of a video capture's time, and its presets trade speed for size at every
// frame size alike. Measured on four cores over the whole production at 320x200: medium
// 7.7 times real time, fast 9.4, faster 11.4, veryfast 13.8 with the smallest files of the four;
// at 960x720 superfast was a third faster than veryfast for files half again as large. The
// faster presets are kept for frames whose size makes every preset slow.
static const int VIDEO_PIXELS_VERYFAST = 640 * 480;
static const int VIDEO_PIXELS_SUPERFAST = 1280 * 960;

const char* capture_video_default_preset(FrameSize size) {
    int pixels = size.width * size.height;
    if (pixels <= VIDEO_PIXELS_VERYFAST)
        return "veryfast";
    return pixels <= VIDEO_PIXELS_SUPERFAST ? "superfast" : "ultrafast";
}

static const int VIDEO_PIPE_BYTES = 1 << 20;

// Picture and sound are encoded side by side by two ffmpeg processes, each fed through its
// own pipe, and put into one file at the end without encoding again.
bool capture_video_open(VideoWriter* video, const std::string& outPath, FrameSize size, int rate, const std::string& preset) {
    // A failing encoder shows as a failed write, not as the end of the capture.
    std::signal(SIGPIPE, SIG_IGN);
    video->silentPath = outPath + ".frames.mp4";
    video->soundPath = outPath + ".sound.m4a";
    std::string pictureCommand = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
                                 std::to_string(size.width) + "x" + std::to_string(size.height) + " -r " +
                                 std::to_string(rate) + " -i - -c:v libx264 -threads 0 -preset " + shell_quote(preset) +
                                 " -crf 16 -pix_fmt yuv420p " + shell_quote(video->silentPath);
    std::string soundCommand = "ffmpeg -loglevel error -y -f s16le -ar " + std::to_string(WAV_RATE) + " -ac " +
                               std::to_string(WAV_CHANNELS) + " -i - -c:a aac -b:a 192k " +
                               shell_quote(video->soundPath);
    video->pipe = popen(pictureCommand.c_str(), "w");
    video->soundPipe = video->pipe ? popen(soundCommand.c_str(), "w") : nullptr;
    if (video->pipe && video->soundPipe) {
        // The encoder reads a frame only between frames it encodes; a deeper pipe lets the
        // drawing run on meanwhile instead of waiting for it (twice the speed at scale 1). An
        // unprivileged process may ask for 1 MB; a refusal leaves the default.
        fcntl(fileno(video->pipe), F_SETPIPE_SZ, VIDEO_PIPE_BYTES);
        fcntl(fileno(video->soundPipe), F_SETPIPE_SZ, VIDEO_PIPE_BYTES);
    }
    if (video->pipe && !video->soundPipe) {
        pclose(video->pipe);
        video->pipe = nullptr;
    }
    return video->pipe != nullptr;
}

bool capture_video_write(VideoWriter* video, const std::vector<uint8_t>& yuv) {
    return std::fwrite(yuv.data(), 1, yuv.size(), video->pipe) == yuv.size();
}

bool capture_video_write_sound(VideoWriter* video, const std::vector<uint8_t>& s16) {
    return std::fwrite(s16.data(), 1, s16.size(), video->soundPipe) == s16.size();
}

bool capture_video_close(VideoWriter* video, const std::string& outPath) {
    bool ok = pclose(video->pipe) == 0;
    ok = pclose(video->soundPipe) == 0 && ok;
    video->pipe = nullptr;
    video->soundPipe = nullptr;
    if (ok) {
        std::string command = "ffmpeg -loglevel error -y -i " + shell_quote(video->silentPath) + " -i " +
                              shell_quote(video->soundPath) + " -map 0:v -map 1:a -c copy -shortest " +
                              shell_quote(outPath);
        ok = std::system(command.c_str()) == 0;
    }
    std::remove(video->silentPath.c_str());
    std::remove(video->soundPath.c_str());
    return ok;
}
