#pragma once

// How much memory a count takes, estimated before it starts: whether a
// picture is counted whole or in tiles, and of what size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isletrix {

// What a count makes of the samples before counting: nothing, the micrograph
// recipe, or the recipe and the split.
enum class CountSteps { Plain, Recipe, RecipeAndSplit };

// Of a count of the whole picture held at once: its samples, the picture it
// counts and the count's own tables, and the recipe's planes.
std::uint64_t wholeCountBytes(std::uint64_t area, int channels, bool measured, CountSteps steps = CountSteps::Plain);

// Of a count in tiles of `tile` pixels a side on `threads` threads: each
// thread's tile and ring at every step, the band of rows a file read as a
// stream keeps, and the seams' record. Under the recipe each tile is read
// and prepared with `recipeMargin` pixels of the picture around it.
std::uint64_t tiledCountBytes(int width, int height, int channels, int tile, int threads, bool streamed,
                              int recipeMargin = 0, CountSteps steps = CountSteps::Plain);

// The memory this machine can give now (MemAvailable), or all of it when the
// system does not say.
std::uint64_t availableMemory();

// "2G", "512M", "1.5G", "300000000": bytes (K, M, G, T by 1024, any case, an
// optional trailing B). None for anything else or nothing.
std::optional<std::uint64_t> parseMemorySize(std::string_view text);

// "1.5 GB", "300 MB" (by 1024).
std::string memoryText(std::uint64_t bytes);

// The largest tile side, from `preferred` down by halves to 64, whose count
// fits the budget; none when not even the smallest does.
std::optional<int> tileSideWithin(std::uint64_t budget, int width, int height, int channels, int threads,
                                  bool streamed, int preferred, int recipeMargin = 0,
                                  CountSteps steps = CountSteps::Plain);

} // namespace isletrix
