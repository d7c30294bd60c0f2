#include "count_options.h"
#include "count_runner.h"

#include <gtest/gtest.h>

using namespace isletrix::cli;

TEST(CountOptions, SinglePictureWithEveryOption)
{
    const Command c = parseArguments({"--lines", "l.bmp", "--save=out.bmp", "--seed", "18446744073709551615", "p.bmp"});
    ASSERT_TRUE(std::holds_alternative<SingleCount>(c));
    const auto& single = std::get<SingleCount>(c);
    EXPECT_EQ(single.picture, "p.bmp");
    EXPECT_EQ(single.lines, "l.bmp");
    EXPECT_EQ(single.save, "out.bmp");
    EXPECT_EQ(single.seed, 18446744073709551615ull);
}

TEST(CountOptions, NamesAfterDoubleDashAreNotOptions)
{
    const Command c = parseArguments({"--csv", "a.bmp", "--", "--b.bmp"});
    ASSERT_TRUE(std::holds_alternative<CsvCount>(c));
    EXPECT_EQ(std::get<CsvCount>(c).pictures, (std::vector<std::string>{"a.bmp", "--b.bmp"}));
}

TEST(CountOptions, BadUsageIsRefused)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a.bmp", "b.bmp"},
        {"--seed", "12x", "a.bmp"},
        {"--seed", "-1", "a.bmp"},
        {"--seed", "18446744073709551616", "a.bmp"},
        {"--seed"},
        {"--lines", "", "a.bmp"},
        {"--frobnicate", "a.bmp"},
        {"--csv=yes", "a.bmp"},
        {"--csv"},
        {"--csv", "--save", "o.bmp", "a.bmp"},
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const auto& a : arguments)
            joined += a + " ";
        EXPECT_TRUE(std::holds_alternative<UsageError>(parseArguments(arguments))) << joined;
    }
}

TEST(CountOptions, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parseArguments({"a.bmp", "--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parseArguments({"--version"})));
}

TEST(CsvField, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(csvField("plain/name.bmp"), "plain/name.bmp");
    EXPECT_EQ(csvField("a,b.bmp"), "\"a,b.bmp\"");
    EXPECT_EQ(csvField("say \"hi\".bmp"), "\"say \"\"hi\"\".bmp\"");
    EXPECT_EQ(csvField("line\nbreak.bmp"), "\"line\nbreak.bmp\"");
}
