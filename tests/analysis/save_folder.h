#pragma once

// A folder of its own for each test that saves files: what is left in it,
// temporary files included, can be listed, and it is removed afterwards.

#include "analysis/files/file_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace isletrix::testing_files {

class SaveFolder : public testing::Test {
protected:
    explicit SaveFolder(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        takeSaveStop();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(testing::TempDir()) / (prefix_ + std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        takeSaveStop();
        ::chmod(dir_.c_str(), 0755);
        std::filesystem::remove_all(dir_);
    }

    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    // Every name under the folder, sub-folders included: a temporary file
    // left anywhere shows up.
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
            names.insert(e.path().lexically_relative(dir_).string());
        return names;
    }

    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static std::string messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const FileError& e) {
            return e.what();
        }
        return "no error";
    }

    std::filesystem::path dir_;

private:
    std::string prefix_;
};

} // namespace isletrix::testing_files
