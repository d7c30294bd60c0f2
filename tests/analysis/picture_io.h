#pragma once

// Helpers for the picture file tests: fixture paths, a scratch folder, and
// what a call prints on stderr.

#include "analysis/raster.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace isletrix::testing_files {

inline std::string fixture(const std::string& relative)
{
    return std::string(ISLETRIX_TEST_DATA_DIR) + "/" + relative;
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A binary PGM (P5, grey) or PPM (P6, RGB) as the fixture scripts write
// them: no comments, 16-bit samples big-endian. Its depth is the fewest bits
// that hold maxval.
inline Raster readPnm(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    if (!(file >> magic >> width >> height >> maxval) || (magic != "P5" && magic != "P6") || maxval < 1
        || maxval > 65535)
        throw std::runtime_error("cannot read " + path);
    file.get();
    Raster r;
    r.width = width;
    r.height = height;
    r.kind = magic == "P5" ? SampleKind::Grey : SampleKind::Rgb;
    r.bits = 1;
    while ((1 << r.bits) - 1 < maxval)
        ++r.bits;
    r.samples.resize(r.area() * std::size_t(r.channels()));
    for (std::uint16_t& s : r.samples) {
        const int high = file.get();
        s = std::uint16_t(maxval > 255 ? high << 8 | file.get() : high);
    }
    if (!file)
        throw std::runtime_error("short " + path);
    return r;
}

// Everything written to file descriptor 2 while it lives: the libraries'
// own messages would go there.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()), saved_(::dup(2))
    {
        std::fflush(stderr);
        ::dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            out += char(c);
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_;
};

// A fresh folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string("isletrix_files_") + std::to_string(::getpid()) + "_" + test->name();
        for (char& c : leaf)
            if (c == '/')
                c = '_';
        dir_ = std::filesystem::path(::testing::TempDir()) / leaf;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    std::filesystem::path dir_;
};

} // namespace isletrix::testing_files
