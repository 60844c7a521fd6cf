#pragma once
// A scratch working directory for resource tests: loose files resolve against the working
// directory, so each test runs in a fresh one and leaves the layer as it found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "res/res.h"
#include "scratch_dir.h"

class ResScratch : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::make_unique<ScratchDir>("res_test", true);
        scratch = directory->path();
        if (!res_initialised())
            res_init();
    }
    void TearDown() override {
        for (int slot = 0; slot < ARCHIVE_SLOT_COUNT; ++slot)
            archive_unmount(slot);
        res_allow_host_paths(false);
        directory.reset();
    }

    // Writes bytes to a path under the scratch directory, making its directories.
    static void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
        write_test_file(path, bytes);
    }

    std::unique_ptr<ScratchDir> directory;
    std::string scratch;
};
