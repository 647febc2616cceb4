// A test that runs in a folder of its own: made before each test, removed
// after it, with what the tests of the programs do in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

class folder_test : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    // The path of `name` in the folder.
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Writes `data` as `name` in the folder and returns its path.
    std::string file(const std::string& name, const std::string& data) const {
        write_file(path(name), data);
        return path(name);
    }

    // The hidden files in `folder`: what a run would leave behind.
    static std::string leftovers(const std::string& folder) {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name[0] == '.') names += name + " ";
        }
        return names;
    }

    std::string dir;
};
