// What the whole-program tests share: a fresh folder under /tmp for each test, removed after
// it, and the reading of the files a program leaves there. These tests run on Linux; a program
// of another platform runs under its emulator.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ScratchFolder : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/mlp-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        if (!dir_.empty()) {
            std::system(("rm -rf '" + dir_ + "'").c_str());
        }
    }

    std::string dir_;
};
