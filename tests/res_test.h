#pragma once
// A scratch working directory for resource tests: loose files resolve against the working
// directory, so each test runs in a fresh one and leaves the layer as it found it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "res/res.h"

class ResScratch : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/res_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
        if (!res_initialised())
            res_init();
    }
    void TearDown() override {
        for (int slot = 0; slot < ARCHIVE_SLOT_COUNT; ++slot)
            archive_unmount(slot);
        res_allow_host_paths(false);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(scratch);
    }

    // Writes bytes to a path under the scratch directory, making its directories.
    static void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p(path);
        if (p.has_parent_path())
            std::filesystem::create_directories(p.parent_path());
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        }
        std::fclose(out);
    }

    std::string scratch;
    std::filesystem::path previous;
};
