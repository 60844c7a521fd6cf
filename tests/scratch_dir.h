#pragma once
// One scratch directory per test: made fresh under /tmp, optionally entered as the working
// directory (loose files resolve against it), and removed with everything in it at the end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

class ScratchDir {
public:
    // Makes /tmp/<prefix>_XXXXXX; with enter set, it is also the working directory until the end.
    explicit ScratchDir(const std::string& prefix = "ondrelle_test", bool enter = false) {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch directory under /tmp");
        directory = pattern;
        if (enter) {
            previous = std::filesystem::current_path();
            std::filesystem::current_path(directory);
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!previous.empty())
            std::filesystem::current_path(previous, ignored);
        std::filesystem::remove_all(directory, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return directory; }
    // A path inside the directory.
    std::string operator/(const std::string& name) const { return directory + "/" + name; }

private:
    std::string directory;
    std::filesystem::path previous;
};

// Writes bytes to a file, making its directories; a failure fails the test that asked.
inline void write_test_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    std::fclose(out);
    EXPECT_TRUE(written) << path;
}
