// Offline capture of the production built from its own assets: deterministic frames and sound,
// the end of the song, shots by time and by position, and video through ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/screen.h"
#include "formats/music_xm.h"
#include "platform/music_file.h"
#include "scratch_dir.h"

namespace {

// Every process the tests start is ended after this many seconds, and killed soon after.
const char* const TIME_LIMIT = "timeout -k 5 120 ";

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    size_t got;
    while (p && (got = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, got);
    int code = p ? pclose(p) : -1;
    if (status)
        *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return out;
}

std::string read_file(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    char buffer[65536];
    size_t got;
    while (f && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, got);
    if (f)
        std::fclose(f);
    return text;
}

// The capture run in folder with arguments; everything it printed, and its status.
std::string capture_in(const std::string& folder, const std::string& arguments, int* status = nullptr) {
    return run("cd '" + folder + "' && " + TIME_LIMIT + ONDRELLE_CAPTURE + " --quiet " + arguments + " 2>&1", status);
}

// The production's assets, made once for all the tests of this file.
class CaptureTest : public ::testing::Test {
protected:
    static ScratchDir* assets;
    static std::string directory;
    static void SetUpTestSuite() {
        assets = new ScratchDir("ondrelle_capture");
        directory = assets->path();
        int status = 0;
        run(std::string(TIME_LIMIT) + ONDRELLE_TOOL + " make-assets " + directory + " 2>&1", &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() {
        delete assets;
        assets = nullptr;
    }
    std::string capture(const std::string& arguments, int* status = nullptr) {
        return capture_in(directory, arguments, status);
    }
};
ScratchDir* CaptureTest::assets = nullptr;
std::string CaptureTest::directory;

TEST_F(CaptureTest, TwoCapturesGiveTheSameFramesAndSound) {
    std::string first = capture("--hash --rate 30 --to 9.0 --wav a.wav");
    std::string second = capture("--hash --rate 30 --to 9.0 --wav b.wav");
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("frame 269 at 1:"), std::string::npos) << first.substr(first.size() - 200);
    std::string a = read_file(directory + "/a.wav"), b = read_file(directory + "/b.wav");
    EXPECT_EQ(a, b);
    // 270 frames of exactly 44100 / 30 sample frames, 4 bytes each, after a 44-byte header.
    EXPECT_EQ(a.size(), 44u + 270u * 1470u * 4u);
}

TEST_F(CaptureTest, EndsAtTheEndOfTheSongHoldingTheLastPosition) {
    std::string out = capture("--hash --rate 10 --from 71");
    size_t last = out.rfind("frame ");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_NE(out.find(" at 10:23 ", last), std::string::npos) << out.substr(last);
    EXPECT_EQ(out.find(" at 0:"), std::string::npos);
    long frames = std::strtol(out.c_str() + last + 6, nullptr, 10) + 1;
    // Eight orders of four bars, the closing picture's two of two and an ending of a bar and
    // a half; 16 rows a bar, 0.12 s a row.
    const double songSeconds = (8 * 4 + 2 * 2 + 1.5) * 16 * 0.12;
    EXPECT_NEAR(frames / 10.0, songSeconds, 0.011 * songSeconds);
}

TEST_F(CaptureTest, ShotsLandAtTheirTimeOrPositionInTheirSize) {
    std::string out = capture("--hash --shot 1:0 order1.png --shot 0.5 early.png --scale 2 --aspect");
    EXPECT_NE(out.find("shot order1.png frame"), std::string::npos) << out;
    EXPECT_NE(out.find("at 1:0 hash"), std::string::npos) << out;
    EXPECT_NE(out.find("shot early.png frame 30 at 0:"), std::string::npos) << out;
    std::string png = read_file(directory + "/order1.png");
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 640u);   // 2 x 320
    EXPECT_EQ(be32(20), 480u);   // 2 x 240 at 4:3
}

// Frames of every scene, drawn from the production's own assets. A change that alters any pixel
// of any scene changes a hash here; when that is meant, update the hashes with the change and
// say why in its message.
TEST_F(CaptureTest, GoldenFramesOfEveryScene) {
    struct Golden {
        const char* at;
        const char* hash;
    };
    const Golden golden[] = {
        {"0:20", "4c82aa0b1fd00a1c"},   // the reveal, half assembled
        {"1:40", "a7ba0eb15079aaa7"},   // the landscape under the name logo
        {"2:50", "b01b803d19e55f42"},   // the logo sliding away
        {"3:40", "d04b7353fbc9062f"},   // the dot cloud
        {"5:40", "aa996fa7c80f677b"},   // the wisp swarm
        {"6:40", "353b369d5551723a"},   // the lit logo
        {"8:24", "3b9102c516dafce4"},   // the closing picture
        {"10:23", "33deeb2595a2b038"},  // the last frame
    };
    std::string arguments = "--hash";
    for (const Golden& g : golden)
        arguments += std::string(" --shot ") + g.at + " golden.png";
    std::string out = capture(arguments);
    for (const Golden& g : golden)
        EXPECT_NE(out.find(std::string(" at ") + g.at + " hash " + g.hash), std::string::npos)
            << "frame at " << g.at << " changed:\n" << out;
}

// A command line and what the capture makes of it: the status, and a part of what it prints.
struct CaptureCase {
    const char* name;
    const char* arguments;
    int status;
    const char* message;
};

void expect_cases(const std::string& folder, const CaptureCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const CaptureCase& c = cases[i];
        int status = -1;
        std::string out = capture_in(folder, c.arguments, &status);
        EXPECT_EQ(status, c.status) << c.name << ": " << c.arguments << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << c.arguments << "\n" << out;
    }
}

// Each limit of the command line, on both of its sides: the last value taken and the first one
// refused. The song has orders 0 to 10, the last of 24 rows, and lasts a hair under 72 s.
TEST_F(CaptureTest, EachArgumentLimitTakesItsEdgeAndRefusesOnePast) {
    const CaptureCase cases[] = {
        {"--to at the song's end", "--from 71.9 --to 71.9999 --hash", 0, "at 10:23 hash"},
        {"--to just past the end", "--from 71.9 --to 72 --hash", 2, "--to 72 is past the end of the song"},
        {"--to at the last row", "--from 10:22 --to 10:23 --hash", 0, "at 10:22 hash"},
        {"--to one row past it", "--to 10:24 --hash", 2, "--to 10:24 is past the last row of order 10, 23"},
        {"--to one order past", "--to 11:0 --hash", 2, "--to 11:0 is past the song's last order, 10"},
        {"--shot at the last row of an order", "--shot 3:63 edge.png --rate 5", 0, ""},
        {"--shot one row past", "--shot 3:64 edge.png", 2, "--shot 3:64 is past the last row of order 3, 63"},
        {"--scale 16", "--scale 16 --shot 0:0 edge.png", 0, ""},
        {"--scale 17", "--scale 17 --shot 0:0 edge.png", 2, "--scale wants a whole number from 1 to 16, not '17'"},
        {"--scale 0", "--scale 0 --hash", 2, "--scale wants a whole number from 1 to 16, not '0'"},
        {"--jobs 256", "--jobs 256 --hash --to 0.05", 0, "frame 2 at 0:0"},
        {"--jobs 257", "--jobs 257 --hash", 2, "--jobs wants a whole number from 1 to 256, not '257'"},
        {"--jobs 0", "--jobs 0 --hash", 2, "--jobs wants a whole number from 1 to 256, not '0'"},
        {"--rate 1000", "--rate 1000 --hash --to 0.002", 0, "frame 1 at 0:0"},
        {"--rate 1001", "--rate 1001 --hash", 2, "--rate wants a whole number from 1 to 1000, not '1001'"},
        {"--rate 1", "--rate 1 --hash --to 1", 0, "frame 0 at 0:0"},
        {"--rate 0", "--rate 0 --hash", 2, "--rate wants a whole number from 1 to 1000, not '0'"},
        {"--strip with a shot", "--strip strip.png --shot 0:0 edge.png", 0, ""},
        {"--strip with no shot", "--strip strip.png --hash", 2, "--strip gathers shots: give at least one --shot"},
    };
    expect_cases(directory, cases, sizeof cases / sizeof cases[0]);
}

// Every other mistake names the argument and what is wrong with it; a mistake in the command
// line exits with 2, anything else that stops the capture before it starts with 1.
TEST_F(CaptureTest, MistakesNameTheArgumentAndTheProblem) {
    const CaptureCase cases[] = {
        {"not a position", "--shot 3:x a.png", 2, "--shot wants a time (seconds, or order:row), not '3:x'"},
        {"a negative time", "--shot -1 a.png", 2, "--shot wants a time (seconds, or order:row), not '-1'"},
        {"a word for a time", "--shot abc a.png", 2, "--shot wants a time (seconds, or order:row), not 'abc'"},
        {"a time far past the end", "--shot 1e9 a.png", 2, "--shot 1e+09 is past the end of the song"},
        {"a shot without its file", "--hash --shot 1:0", 2, "--shot needs a time and a file name"},
        {"--from not a time", "--from soon --hash", 2, "--from wants a time (seconds, or order:row), not 'soon'"},
        {"--from after --to", "--from 5 --to 2 --png refused", 2, "--from 5 is not before --to 2"},
        {"--from at --to", "--from 2:0 --to 2:0 --hash", 2, "--from 2:0 is not before --to 2:0"},
        {"--from after a position", "--from 16 --to 2:0 --hash", 2, "--from 16 is not before --to 2:0"},
        {"--jobs not a number", "--jobs many --hash", 2, "--jobs wants a whole number from 1 to 256, not 'many'"},
        {"an option without its value", "--hash --jobs", 2, "--jobs needs a value"},
        {"an unknown option", "--hash --fast", 2, "unknown option --fast"},
        {"an operand", "--hash frames", 2, "unexpected argument 'frames'"},
        {"a shot that is no PNG", "--shot 1:40 x.txt", 2,
         "--shot 1:40 x.txt: a shot is written as PNG data, so its name must end in .png"},
        {"a strip that is no PNG", "--shot 1:40 x.png --strip s.bmp", 2, "--strip s.bmp: the strip is written as PNG data"},
        {"a preset x264 lacks", "--video v.mp4 --video-preset slowest", 2, "--video-preset takes an x264 preset"},
        {"a preset alone", "--video-preset fast --hash", 2, "--video-preset sets the encoder of --video"},
        {"nothing to write", "--quiet", 2, "nothing to write"},
        {"a --data folder that is not there", "--data /nonexistent/demo --hash", 1,
         "cannot enter the --data folder /nonexistent/demo: No such file or directory"},
        {"--video into a missing folder", "--video missing/v.mp4", 1,
         "cannot write missing/v.mp4: No such file or directory (the folder missing)"},
        {"--wav into a missing folder", "--wav missing/m.wav", 1, "cannot write missing/m.wav: No such file or directory"},
        {"--shot into a missing folder", "--shot 1:0 missing/a.png", 1, "cannot write missing/a.png: No such file"},
        {"--strip into a missing folder", "--shot 1:0 a.png --strip missing/s.png", 1, "cannot write missing/s.png"},
        {"--png under a missing folder", "--png missing/frames", 1, "cannot write missing/frames: No such file"},
        {"--png on a file", "--png ondrel.dat", 1, "cannot write ondrel.dat: it is not a directory"},
        {"--wav on a folder", "--wav gfx-folder", 1, "cannot write gfx-folder: it is a directory"},
        {"--shot into a file as a folder", "--shot 1:0 ondrel.dat/a.png", 1,
         "cannot write ondrel.dat/a.png: ondrel.dat is not a directory"},
    };
    ASSERT_EQ(mkdir((directory + "/gfx-folder").c_str(), 0755), 0);
    expect_cases(directory, cases, sizeof cases / sizeof cases[0]);
    for (const char* left : {"refused", "missing", "a.png", "x.txt", "v.mp4.frames.mp4"})
        EXPECT_NE(access((directory + "/" + left).c_str(), F_OK), 0) << "a refused capture wrote " << left;
    rmdir((directory + "/gfx-folder").c_str());
}

TEST_F(CaptureTest, ShortHelpIsHelp) {
    int longStatus = -1, shortStatus = -1;
    std::string help = capture("--help", &longStatus);
    EXPECT_EQ(longStatus, 0);
    EXPECT_EQ(help.find("usage: ondrelle-capture"), 0u) << help;
    EXPECT_EQ(capture("--hash -h", &shortStatus), help);
    EXPECT_EQ(shortStatus, 0);
}

// A module that is not a regular file, or one too large, is refused at once as a missing one is,
// with one more line naming the file and why.
TEST(CaptureModule, OnlyARegularFileWithinTheLimitIsPlayed) {
    struct Case {
        const char* name;
        const char* make;     // the shell command that puts ondrel.mo3 in place
        const char* reason;
    };
    const Case cases[] = {
        {"a link to an endless device", "ln -s /dev/zero ondrel.mo3",
         "ondrel.mo3: is a character device, not a regular file"},
        {"a FIFO with no writer", "mkfifo ondrel.mo3", "ondrel.mo3: is a FIFO, not a regular file"},
        {"a directory", "mkdir ondrel.mo3", "ondrel.mo3: is a directory, not a regular file"},
        {"a file one byte over the limit", "truncate -s 67108865 ondrel.mo3",
         "ondrel.mo3: is 67108865 bytes, over the limit of 67108864 for a module"},
        {"no file at all", "true", "cannot play ondrel.mo3"},
    };
    for (const Case& c : cases) {
        ScratchDir folder("ondrelle_module");
        if (std::system(("cd '" + folder.path() + "' && " + c.make).c_str()) != 0) {
            ADD_FAILURE() << c.name << ": cannot make the module";
            continue;
        }
        int status = -1;
        auto started = std::chrono::steady_clock::now();
        std::string out = capture_in(folder.path(), "--hash", &status);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(status, 1) << c.name << "\n" << out;
        EXPECT_NE(out.find("ondrelle-capture: cannot play ondrel.mo3 in "), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.name << "\n" << out;
        EXPECT_LT(seconds, 10.0) << c.name << ": refused only after " << seconds << " s";
    }
}

// A module of 300 one-row orders: XM's table holds 256, the header's length and size say 300.
std::vector<uint8_t> module_of_300_orders() {
    XmModule module = {};
    module.name = "orders";
    module.channels = 2;
    module.speed = 1;
    module.bpm = 255;
    module.orders.assign(256, 0);
    module.patterns.push_back(XmPattern{1, std::vector<XmCell>(2, XmCell{})});
    XmInstrument instrument = {};
    instrument.name = "silence";
    instrument.sample.name = "silence";
    instrument.sample.data.assign(16, 0);
    module.instruments.push_back(instrument);
    std::vector<uint8_t> bytes = xm_write(module);
    const size_t HEADER_SIZE_AT = 60, SONG_LENGTH_AT = 64, ORDER_TABLE_AT = 80;
    put32le(&bytes[HEADER_SIZE_AT], 20 + 300);
    put16le(&bytes[SONG_LENGTH_AT], 300);
    bytes.insert(bytes.begin() + ORDER_TABLE_AT + 256, 300 - 256, 0);
    return bytes;
}

// The position keeps the order in its low 16 bits and the row in its high 16: orders past 255
// keep their number, and the outline answers for them as for the first.
TEST(CaptureModule, OrdersPast255KeepTheirNumberInThePosition) {
    ScratchDir folder("ondrelle_orders");
    std::vector<uint8_t> bytes = module_of_300_orders();
    FILE* out = std::fopen((folder / "orders.xm").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    PlatformMusic* music = platform_music_open((folder / "orders.xm").c_str());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(platform_music_orders(music), 300);
    EXPECT_EQ(platform_music_order_rows(music, 299), 1);
    EXPECT_EQ(platform_music_order_rows(music, 300), 0);
    EXPECT_LT(platform_music_seek(music, 300, 0), 0.0);
    EXPECT_LT(platform_music_seek(music, 299, 1), 0.0);
    EXPECT_GT(platform_music_seek(music, 299, 0), platform_music_seek(music, 256, 0));
    platform_music_rewind(music);
    std::vector<float> samples(2 * 16);
    uint32_t highestOrder = 0;
    bool rowsStayZero = true, orderWentBack = false;
    uint32_t previous = 0;
    while (!platform_music_ended(music)) {
        PlatformMusicBlock block = platform_music_decode(music, 8000, 16, samples.data());
        if (!block.inSong || block.position == 0)
            continue;
        highestOrder = std::max(highestOrder, song_order(block.position));
        rowsStayZero = rowsStayZero && song_row(block.position) == 0;
        orderWentBack = orderWentBack || song_order(block.position) < song_order(previous);
        previous = block.position;
    }
    platform_music_close(music);
    EXPECT_GE(highestOrder, 280u) << "the orders past 255 were not reported as such";
    EXPECT_TRUE(rowsStayZero) << "an order's number leaked into the row";
    EXPECT_FALSE(orderWentBack) << "the order wrapped around";
}

TEST_F(CaptureTest, MissingEncoderIsReported) {
    int status = 0;
    std::string out = run("cd " + directory + " && " + TIME_LIMIT + "env PATH=/nonexistent " + ONDRELLE_CAPTURE +
                              " --quiet --video v.mp4 2>&1",
                          &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("needs ffmpeg"), std::string::npos) << out;
}

// Frames are written on worker threads; what they write must not depend on how many there are.
TEST_F(CaptureTest, AnyNumberOfJobsWritesTheSameBytes) {
    std::string outputs[2];
    const char* const jobs[2] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        std::string name = std::string("jobs") + jobs[i];
        outputs[i] = capture(std::string("--jobs ") + jobs[i] + " --rate 30 --from 0:50 --to 1:10 --hash --png " +
                             name + " --wav " + name + ".wav --shot 1:0 " + name + ".png --strip " + name +
                             "-strip.png");
    }
    // The same lines but for the names of the shots.
    size_t named = outputs[1].find("shot jobs8.png");
    ASSERT_NE(named, std::string::npos) << outputs[1];
    outputs[1].replace(named, 14, "shot jobs1.png");
    EXPECT_EQ(outputs[0], outputs[1]);
    int frames = 0;
    for (int frame = 0; frame < 400; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame%06d.png", frame);
        std::string one = read_file(directory + "/jobs1" + name), eight = read_file(directory + "/jobs8" + name);
        EXPECT_EQ(one, eight) << name;
        frames += !one.empty();
    }
    EXPECT_GT(frames, 30);
    for (const char* suffix : {".wav", ".png", "-strip.png"}) {
        std::string one = read_file(directory + "/jobs1" + suffix);
        EXPECT_FALSE(one.empty()) << suffix;
        EXPECT_EQ(one, read_file(directory + "/jobs8" + suffix)) << suffix;
    }
}

TEST_F(CaptureTest, DataFolderLeavesOutputsWhereTheCommandRunsAndProfileListsOrders) {
    int status = 0;
    std::string elsewhere = directory + "/elsewhere";
    std::string out = run("mkdir " + elsewhere + " && cd " + elsewhere + " && " + TIME_LIMIT + ONDRELLE_CAPTURE +
                              " --quiet --data " + directory + " --profile --hash --shot 1:0 data.png --to 1:8 2>&1",
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("data.png frame"), std::string::npos) << out;
    EXPECT_FALSE(read_file(elsewhere + "/data.png").empty()) << "relative outputs stay where the command runs";
    EXPECT_TRUE(read_file(directory + "/data.png").empty());
    size_t header = out.find("order  frames  median ms  worst ms");
    ASSERT_NE(header, std::string::npos) << out;
    EXPECT_NE(out.find("\n    0 ", header), std::string::npos) << out.substr(header);
    EXPECT_NE(out.find("\n    1 ", header), std::string::npos) << out.substr(header);
}

TEST_F(CaptureTest, VideoHasPictureAndSound) {
    if (run("command -v ffmpeg ffprobe").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    int status = 0;
    std::string out = capture("--rate 25 --from 7 --to 9 --video clip.mp4", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string probe = std::string(TIME_LIMIT) + "ffprobe -v error -of csv=p=0 -show_entries ";
    std::string streams = run(probe + "stream=codec_type " + directory + "/clip.mp4");
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
    double duration = std::atof(run(probe + "format=duration " + directory + "/clip.mp4").c_str());
    EXPECT_NEAR(duration, 2.0, 0.1);
}

}  // namespace
