#pragma once

// libpng's error and warning handlers for our reader and writer: the error
// text is kept in a PngMessage given to libpng as its error pointer, then
// libpng jumps back to the setjmp'd frame, which owns no C++ objects; the
// caller throws from there. Warnings are dropped: nothing reaches stderr.

#include <png.h>

#include <cstdio>

namespace isletrix {

struct PngMessage {
    char text[200] = {};
};

inline void keepPngError(png_structp png, png_const_charp message)
{
    auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(kept->text, sizeof kept->text, "%s", message);
    png_longjmp(png, 1);
}

inline void dropPngWarning(png_structp, png_const_charp) {}

} // namespace isletrix
