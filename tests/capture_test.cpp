// Offline capture of the production built from its own assets: deterministic frames and sound,
// the end of the song, shots by time and by position, and video through ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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

// The production's assets, made once for all the tests of this file.
class CaptureTest : public ::testing::Test {
protected:
    static std::string directory;
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/ondrelle-capture-XXXXXX";
        directory = mkdtemp(pattern);
        int status = 0;
        run(std::string(ONDRELLE_TOOL) + " make-assets " + directory + " 2>&1", &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + directory).c_str()); }
    std::string capture(const std::string& arguments, int* status = nullptr) {
        return run("cd " + directory + " && " + ONDRELLE_CAPTURE + " --quiet " + arguments + " 2>&1", status);
    }
};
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
    std::string out = capture("--hash --rate 10 --from 80");
    size_t last = out.rfind("frame ");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_NE(out.find(" at 10:31 ", last), std::string::npos) << out.substr(last);
    EXPECT_EQ(out.find(" at 0:"), std::string::npos);
    long frames = std::strtol(out.c_str() + last + 6, nullptr, 10) + 1;
    const double songSeconds = (10 * 64 + 32) * 0.12;  // the ending order has 32 rows
    EXPECT_NEAR(frames / 10.0, songSeconds, 0.011 * songSeconds);
}

TEST_F(CaptureTest, ShotsByTimeAndByPosition) {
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
        {"10:31", "226f304b0bf481f7"},  // the last frame
    };
    std::string arguments = "--hash";
    for (const Golden& g : golden)
        arguments += std::string(" --shot ") + g.at + " golden.png";
    std::string out = capture(arguments);
    for (const Golden& g : golden)
        EXPECT_NE(out.find(std::string(" at ") + g.at + " hash " + g.hash), std::string::npos)
            << "frame at " << g.at << " changed:\n" << out;
}

// Arguments are checked against the song itself: it has orders 0 to 10 of 64 rows, 84.48 s.
TEST_F(CaptureTest, RefusesBadArguments) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--rate 0 --hash", "--rate takes 1 to 1000"},
        {"--rate 1001 --hash", "--rate takes 1 to 1000"},
        {"--shot 3:x a.png", "--shot needs a time"},
        {"--shot -1 a.png", "--shot needs a time"},
        {"--from soon --hash", "not a time"},
        {"--shot 3:99 x.png", "--shot 3:99 is past the last row of order 3"},
        {"--shot 11:0 x.png", "--shot 11:0 is past the song's last order"},
        {"--to 90 --hash", "--to 90 is past the end of the song"},
        {"--from 5 --to 2 --png refused", "--from 5 is not before --to 2"},
        {"--from 2:0 --to 2:0 --hash", "--from 2:0 is not before --to 2:0"},
        {"--from 16 --to 2:0 --hash", "--from 16 is not before --to 2:0"},
        {"--jobs 0 --hash", "--jobs takes 1 to 256"},
        {"--jobs many --hash", "--jobs takes 1 to 256"},
        {"--hash --jobs", "missing value: --jobs"},
        {"--data /nonexistent/demo --hash", "--data needs a folder that exists"},
        {"--video v.mp4 --video-preset slowest", "--video-preset takes an x264 preset"},
        {"--video-preset fast --hash", "--video-preset sets the encoder of --video"},
        {"--quiet", "nothing to write"},
    };
    for (const Case& c : cases) {
        int status = 0;
        std::string out = capture(c.arguments, &status);
        EXPECT_EQ(status, 2) << c.arguments << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << "\n" << out;
    }
    struct stat info;
    EXPECT_NE(stat((directory + "/refused").c_str(), &info), 0) << "a refused capture writes nothing";
}

TEST_F(CaptureTest, MissingEncoderIsReported) {
    int status = 0;
    std::string out = run("cd " + directory + " && PATH=/nonexistent " + ONDRELLE_CAPTURE +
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

TEST_F(CaptureTest, AssetsFromAnotherFolderAndTheProfile) {
    int status = 0;
    std::string elsewhere = directory + "/elsewhere";
    std::string out = run("mkdir " + elsewhere + " && cd " + elsewhere + " && " + ONDRELLE_CAPTURE +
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
    std::string streams = run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + directory +
                              "/clip.mp4");
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
    double duration = std::atof(run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + directory +
                                    "/clip.mp4").c_str());
    EXPECT_NEAR(duration, 2.0, 0.1);
}

}  // namespace
