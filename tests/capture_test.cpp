// Offline capture of the production built from its own assets: deterministic frames and sound,
// the end of the song, shots by time and by position, and video through ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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
    EXPECT_NE(out.find(" at 10:63 ", last), std::string::npos) << out.substr(last);
    EXPECT_EQ(out.find(" at 0:"), std::string::npos);
    long frames = std::strtol(out.c_str() + last + 6, nullptr, 10) + 1;
    EXPECT_NEAR(frames / 10.0, 11 * 64 * 0.12, 0.011 * 11 * 64 * 0.12);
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
        {"0:20", "322f54ee55e93665"},   // the reveal, half assembled
        {"1:40", "a9bbc865fe06aa79"},   // the landscape under the name logo
        {"2:50", "5cb49b9ffce786ce"},   // the logo sliding away
        {"3:40", "5a2a89bf2228e95e"},   // the dot cloud
        {"5:40", "0f72e34923350697"},   // the wisp swarm
        {"6:40", "070f3a2f5b36b1c0"},   // the lit logo
        {"8:24", "527b24c7f2ecc0b0"},   // the closing picture
        {"10:63", "112872e78ec3deaf"},  // the last frame
    };
    std::string arguments = "--hash";
    for (const Golden& g : golden)
        arguments += std::string(" --shot ") + g.at + " golden.png";
    std::string out = capture(arguments);
    for (const Golden& g : golden)
        EXPECT_NE(out.find(std::string(" at ") + g.at + " hash " + g.hash), std::string::npos)
            << "frame at " << g.at << " changed:\n" << out;
}

TEST_F(CaptureTest, RefusesBadArgumentsAndMissingEncoder) {
    int status = 0;
    capture("--rate 0 --hash", &status);
    EXPECT_EQ(status, 2);
    capture("--shot 3:x a.png", &status);
    EXPECT_EQ(status, 2);
    std::string out = run("cd " + directory + " && PATH=/nonexistent " + ONDRELLE_CAPTURE +
                              " --quiet --video v.mp4 2>&1",
                          &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("needs ffmpeg"), std::string::npos) << out;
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
