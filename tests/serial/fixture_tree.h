// A test's own folder under /tmp to lay out trees that stand in for /sys and /proc: files with their text and
// directory links, removed after the test. One per test case (gtest fixture).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

class FixtureTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/nerid-tree-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // The file rel (below root) with text, its folders made.
    void Put(const std::string& rel, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << text;
    }
    // A link rel (below root) to the folder target.
    void Link(const std::string& rel, const std::string& target)
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + rel).parent_path());
        std::filesystem::create_directory_symlink(target, root + "/" + rel);
    }
    std::string root;
};
