// What the capture writes: scaled PNG frames, a WAV of the music, a video through ffmpeg.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "main/frame.h"
#include "png_write.h"

void frame_writer_init(FrameWriter* writer, int scale, bool aspect) {
    writer->width = SCREEN_WIDTH * scale;
    writer->height = (aspect ? SCREEN_WIDTH * 3 / 4 : SCREEN_HEIGHT) * scale;
    writer->scaled.assign(size_t(writer->width) * writer->height, 0);
}

void frame_writer_scale(FrameWriter* writer, const uint32_t* frame) {
    for (int y = 0; y < writer->height; ++y) {
        const uint32_t* source = frame + size_t(y * SCREEN_HEIGHT / writer->height) * SCREEN_WIDTH;
        uint32_t* out = &writer->scaled[size_t(y) * writer->width];
        for (int x = 0; x < writer->width; ++x)
            out[x] = source[x * SCREEN_WIDTH / writer->width];
    }
}

bool frame_writer_png(const FrameWriter* writer, const std::string& path) {
    return png_write_rgb32(path.c_str(), writer->scaled.data(), writer->width, writer->height, writer->width);
}

static const int STRIP_COLUMNS = 3, STRIP_GAP = 4;

void strip_init(StripWriter* strip, int shots, const FrameWriter* frame) {
    strip->columns = shots < STRIP_COLUMNS ? shots : STRIP_COLUMNS;
    strip->rows = (shots + STRIP_COLUMNS - 1) / STRIP_COLUMNS;
    strip->cellWidth = frame->width + STRIP_GAP;
    strip->cellHeight = frame->height + STRIP_GAP;
    strip->pixels.assign(size_t(strip->columns * strip->cellWidth) * strip->rows * strip->cellHeight, 0);
}

void strip_place(StripWriter* strip, int index, const FrameWriter* frame) {
    int left = (index % STRIP_COLUMNS) * strip->cellWidth, top = (index / STRIP_COLUMNS) * strip->cellHeight;
    int pitch = strip->columns * strip->cellWidth;
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(&strip->pixels[size_t(top + y) * pitch + left], &frame->scaled[size_t(y) * frame->width],
                    size_t(frame->width) * sizeof(uint32_t));
}

bool strip_png(const StripWriter* strip, const std::string& path) {
    int pitch = strip->columns * strip->cellWidth;
    // The gap after the last column and row is not part of the picture.
    return png_write_rgb32(path.c_str(), strip->pixels.data(), pitch - STRIP_GAP, strip->rows * strip->cellHeight - STRIP_GAP,
                           pitch);
}


static void put_le(FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

static void write_wav_header(FILE* file, uint32_t frames) {
    const uint32_t rate = 44100, channels = 2, bytesPerSample = 2;
    uint32_t dataBytes = frames * channels * bytesPerSample;
    std::fwrite("RIFF", 1, 4, file);
    put_le(file, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put_le(file, 16, 4);
    put_le(file, 1, 2);   // PCM
    put_le(file, channels, 2);
    put_le(file, rate, 4);
    put_le(file, rate * channels * bytesPerSample, 4);
    put_le(file, channels * bytesPerSample, 2);
    put_le(file, 16, 2);
    std::fwrite("data", 1, 4, file);
    put_le(file, dataBytes, 4);
}

bool wav_open(WavWriter* wav, const std::string& path) {
    wav->file = std::fopen(path.c_str(), "wb");
    wav->frames = 0;
    if (!wav->file)
        return false;
    write_wav_header(wav->file, 0);
    return true;
}

// Rounded to 16 bits without dither, so the same music always gives the same bytes.
void wav_write(WavWriter* wav, const float* interleaved, size_t frames) {
    for (size_t i = 0; i < frames * 2; ++i) {
        float sample = interleaved[i] * 32767.0f;
        sample = sample > 32767.0f ? 32767.0f : sample < -32768.0f ? -32768.0f : sample;
        long value = std::lround(sample);
        put_le(wav->file, uint32_t(value) & 0xFFFF, 2);
    }
    wav->frames += uint32_t(frames);
}

bool wav_close(WavWriter* wav) {
    if (!wav->file)
        return true;
    std::fseek(wav->file, 0, SEEK_SET);
    write_wav_header(wav->file, wav->frames);
    bool ok = !std::ferror(wav->file);
    ok = std::fclose(wav->file) == 0 && ok;
    wav->file = nullptr;
    return ok;
}

std::string find_on_path(const char* program) {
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

bool video_open(VideoWriter* video, const std::string& outPath, int width, int height, int rate) {
    video->silentPath = outPath + ".frames.mp4";
    std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgr0 -s " + std::to_string(width) + "x" +
                          std::to_string(height) + " -r " + std::to_string(rate) +
                          " -i - -c:v libx264 -preset medium -crf 16 -pix_fmt yuv420p " +
                          shell_quote(video->silentPath);
    video->pipe = popen(command.c_str(), "w");
    return video->pipe != nullptr;
}

void video_write(VideoWriter* video, const FrameWriter* frame) {
    std::fwrite(frame->scaled.data(), sizeof(uint32_t), frame->scaled.size(), video->pipe);
}

bool video_close(VideoWriter* video, const std::string& outPath, const std::string& wavPath) {
    bool ok = pclose(video->pipe) == 0;
    video->pipe = nullptr;
    if (ok) {
        std::string command = "ffmpeg -loglevel error -y -i " + shell_quote(video->silentPath) + " -i " +
                              shell_quote(wavPath) + " -c:v copy -c:a aac -b:a 192k -shortest " + shell_quote(outPath);
        ok = std::system(command.c_str()) == 0;
    }
    std::remove(video->silentPath.c_str());
    return ok;
}
