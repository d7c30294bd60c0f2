/*
 * Checks how a list of command line words, without the program's name, becomes a Command, and how
 * a name is quoted for CSV output. parseArguments returns a variant, so the tests first ask which
 * alternative came back (one picture, a CSV run, help, version or a usage error) and then look at
 * its fields. Most of them walk a table of cases and append a picture name to each, so that a
 * refusal comes from the option under test and not from a missing picture. The tests share no
 * state and can run in any order.
 */
#include "count_options.h"
#include "count_runner.h"

#include <gtest/gtest.h>

using namespace isletrix::cli;

// Uses both ways of giving a value, as the next word and after an equals sign. The seed is 2^64 -
// 1, the largest that fits in 64 bits, and would come back changed if it passed through a signed
// or floating type.
TEST(CountOptions, SinglePictureWithEveryOption)
{
    const Command c = parseArguments({"--lines", "l.bmp", "--save=out.bmp", "--seed", "18446744073709551615", "p.bmp"});
    // Asserted before std::get, which throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<SingleCount>(c));
    const auto& single = std::get<SingleCount>(c);
    EXPECT_EQ(single.picture, "p.bmp");
    EXPECT_EQ(single.lines, "l.bmp");
    EXPECT_EQ(single.save, "out.bmp");
    EXPECT_EQ(single.seed, 18446744073709551615ull);
}

// The double dash itself is dropped, and the word after it becomes a picture name although it
// starts like an option. The names keep their order.
TEST(CountOptions, NamesAfterDoubleDashAreNotOptions)
{
    const Command c = parseArguments({"--csv", "a.bmp", "--", "--b.bmp"});
    ASSERT_TRUE(std::holds_alternative<CsvCount>(c));
    EXPECT_EQ(std::get<CsvCount>(c).pictures, (std::vector<std::string>{"a.bmp", "--b.bmp"}));
}

TEST(CountOptions, BadUsageIsRefused)
{
    // Among these are two pictures without --csv, a seed one above the 64-bit limit, an option
    // with its value missing or empty, a value given to a switch that takes none, and --csv with
    // no picture or together with --save.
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
        // Only a label for the failure message; for the empty argument list it is empty too.
        std::string joined;
        for (const auto& a : arguments)
            joined += a + " ";
        EXPECT_TRUE(std::holds_alternative<UsageError>(parseArguments(arguments))) << joined;
    }
}

TEST(CountOptions, ThresholdOptionsMakeTheRule)
{
    using isletrix::CellTone;
    using isletrix::Intensity;
    struct Case {
        std::vector<std::string> arguments;
        // An empty level means that the threshold is found for each picture, which is what "auto"
        // asks for; a number is kept as given. The table includes both ends of the accepted range,
        // 0 and 65535, and 0 must stay distinct from no level.
        std::optional<std::uint32_t> level;
        CellTone cells;
        Intensity intensity;
    };
    const Case cases[] = {
        {{"--threshold", "auto"}, std::nullopt, CellTone::Bright, Intensity::Luma},
        {{"--threshold=0", "--cells", "dark"}, 0u, CellTone::Dark, Intensity::Luma},
        {{"--channel=green", "--threshold", "65535", "--cells=bright"}, 65535u, CellTone::Bright, Intensity::Green},
        {{"--threshold", "auto", "--channel", "blue"}, std::nullopt, CellTone::Bright, Intensity::Blue},
    };
    for (const Case& c : cases) {
        // The table is const, so the picture name is added to a copy.
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("p.tif");
        const Command command = parseArguments(arguments);
        ASSERT_TRUE(std::holds_alternative<SingleCount>(command)) << arguments[0];
        const auto& rule = std::get<SingleCount>(command).read.threshold;
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->level, c.level);
        EXPECT_EQ(rule->cells, c.cells);
        EXPECT_EQ(rule->intensity, c.intensity);
    }

    // The same read options have to reach a CSV run as well as a single count.
    const Command csv = parseArguments({"--csv", "--threshold", "auto", "--page", "3", "a.tif", "b.tif"});
    ASSERT_TRUE(std::holds_alternative<CsvCount>(csv));
    EXPECT_TRUE(std::get<CsvCount>(csv).read.threshold);
    EXPECT_EQ(std::get<CsvCount>(csv).read.plane.page, 2) << "pages count from 1 on the command line";

    const Command plain = parseArguments({"p.bmp"});
    EXPECT_FALSE(std::get<SingleCount>(plain).read.threshold) << "no threshold unless asked";
}

TEST(CountOptions, BadThresholdValuesNameTheirOption)
{
    // The second member is text that the message must contain, so that the user learns which
    // option to mend while the rest of the wording stays free. Numbers of channels, pages, planes
    // and times start at 1, so 0 is refused. --cells, and --channel with a colour's name, are
    // refused without --threshold, and --page does not go together with --z or --time. In the last
    // case the appended picture name is taken as the threshold's value and refused as such.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--threshold", "ostu"}, "--threshold"},
        {{"--threshold", "65536"}, "--threshold"},
        {{"--threshold", "-1"}, "--threshold"},
        {{"--threshold", ""}, "--threshold"},
        {{"--threshold", "auto", "--cells", "grey"}, "--cells"},
        {{"--threshold", "auto", "--channel", ""}, "--channel"},
        {{"--channel", "0"}, "--channel"},
        {{"--channel", "00"}, "--channel"},
        {{"--cells", "dark"}, "--cells"},
        {{"--channel", "red"}, "--channel"},
        {{"--page", "0"}, "--page"},
        {{"--page", "two"}, "--page"},
        {{"--z", "0"}, "--z"},
        {{"--z", "maximum"}, "--z"},
        {{"--z", "-2"}, "--z"},
        {{"--time", "0"}, "--time"},
        {{"--time", "max"}, "--time"},
        {{"--page", "2", "--z", "3"}, "--page reads a raw page"},
        {{"--time", "2", "--page", "1"}, "--page reads a raw page"},
        {{"--threshold"}, "--threshold"},
    };
    for (const auto& [arguments, option] : cases) {
        std::vector<std::string> withPicture = arguments;
        withPicture.push_back("p.tif");
        const Command c = parseArguments(withPicture);
        ASSERT_TRUE(std::holds_alternative<UsageError>(c)) << option;
        // The whole message is printed on failure, to show what was said instead.
        EXPECT_NE(std::get<UsageError>(c).message.find(option), std::string::npos) << std::get<UsageError>(c).message;
    }
}

// A channel by number or name is a plane of the file, chosen as it is read,
// threshold or not; a colour's name is the threshold's channel.
TEST(CountOptions, ChannelsAndPlanesAreKeptForTheRead)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string channel;
        // The index counts from 0 while the command line counts from 1, so "--z 4" gives 3 and
        // "--time 2" gives 1. "max" sets zMaximum and leaves z empty. The channel stays as typed,
        // number or name, and is not resolved here.
        std::optional<int> z;
        bool zMaximum;
        std::optional<int> time;
    };
    const Case cases[] = {
        {{"--channel", "2"}, "2", std::nullopt, false, std::nullopt},
        {{"--channel=DAPI", "--z", "max"}, "DAPI", std::nullopt, true, std::nullopt},
        {{"--z=4", "--time", "2", "--channel", "alpha"}, "alpha", 3, false, 1},
        {{"--threshold", "auto", "--channel", "green"}, "green", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("p.tif");
        const Command command = parseArguments(arguments);
        ASSERT_TRUE(std::holds_alternative<SingleCount>(command)) << arguments[0];
        const isletrix::PlaneRequest& plane = std::get<SingleCount>(command).read.plane;
        EXPECT_EQ(plane.channel, c.channel);
        EXPECT_EQ(plane.z, c.z);
        EXPECT_EQ(plane.zMaximum, c.zMaximum);
        EXPECT_EQ(plane.time, c.time);
        // None of the cases gives --page, so it must stay unset instead of defaulting to the first
        // page.
        EXPECT_FALSE(plane.page);
    }
}

// Help is found even after a picture name, and --version needs no picture, although an empty list
// of arguments is refused.
TEST(CountOptions, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parseArguments({"a.bmp", "--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parseArguments({"--version"})));
}

// A comma, a quote or a line break puts the field in quotes, and a quote inside is doubled. The
// line break itself stays in the field as it is; a slash or a dot needs no quoting.
TEST(CsvField, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(csvField("plain/name.bmp"), "plain/name.bmp");
    EXPECT_EQ(csvField("a,b.bmp"), "\"a,b.bmp\"");
    EXPECT_EQ(csvField("say \"hi\".bmp"), "\"say \"\"hi\"\".bmp\"");
    EXPECT_EQ(csvField("line\nbreak.bmp"), "\"line\nbreak.bmp\"");
}

TEST(CountOptions, RecipeOptionsMakeTheRecipe)
{
    using isletrix::DiameterRange;
    using isletrix::StepSize;
    using isletrix::ThresholdMethod;
    // Sets every part of the recipe to a value of its own, so that one stored in the wrong place
    // shows.
    const Command c = parseArguments({"--threshold", "li", "--threshold-factor", "1.5", "--diameter", "20-60",
                                      "--background", "off", "--smooth=2.5", "--holes", "keep", "p.png"});
    ASSERT_TRUE(std::holds_alternative<SingleCount>(c)) << std::get<UsageError>(c).message;
    const auto& rule = *std::get<SingleCount>(c).read.threshold;
    EXPECT_EQ(rule.method, ThresholdMethod::Li);
    // Naming a method leaves the level empty, because the method has to find it from the picture.
    EXPECT_FALSE(rule.level);
    EXPECT_EQ(rule.factor, 1.5);
    ASSERT_TRUE(rule.recipe);
    EXPECT_EQ(rule.recipe->diameter, (DiameterRange{20, 60}));
    EXPECT_EQ(rule.recipe->background, StepSize::off());
    EXPECT_EQ(rule.recipe->smoothing, StepSize::given(2.5));
    EXPECT_FALSE(rule.recipe->fillHoles);

    // One number stands for half to twice itself; auto leaves it to each picture.
    const auto around = std::get<CsvCount>(parseArguments({"--csv", "--threshold", "auto", "--diameter", "40", "a.png"}));
    // 40 gives 40 / 2 = 20 up to 40 * 2 = 80.
    EXPECT_EQ(around.read.threshold->recipe->diameter, (DiameterRange{20, 80}));
    EXPECT_EQ(around.read.threshold->method, ThresholdMethod::Auto);
    const auto estimated = std::get<SingleCount>(parseArguments({"--threshold", "auto", "--diameter", "auto", "a.png"}));
    // "auto" still makes a recipe, only one without a diameter, which differs from having no
    // recipe at all. Filling holes is on unless "keep" is given.
    ASSERT_TRUE(estimated.read.threshold->recipe);
    EXPECT_FALSE(estimated.read.threshold->recipe->diameter);
    EXPECT_TRUE(estimated.read.threshold->recipe->fillHoles);

    // Without the new options the rule is today's.
    const auto plain = std::get<SingleCount>(parseArguments({"--threshold", "auto", "a.png"}));
    // Compares the entire rule with a default one, so an option that leaks a value into any
    // compared field is caught.
    EXPECT_EQ(*plain.read.threshold, isletrix::ThresholdRule{});
}

TEST(CountOptions, BadRecipeValuesNameTheirOption)
{
    // Besides values that cannot be read or lie out of range, the table holds combinations:
    // --smooth, --background and --holes are refused without --diameter, --threshold-factor is
    // refused beside a fixed level such as 100 or with no threshold, and --stain needs a threshold
    // and excludes --channel. Method names are matched by case, so "Otsu" is refused.
    const struct {
        std::vector<std::string> arguments;
        const char* named;
    } cases[] = {
        {{"--threshold", "auto", "--diameter", "0"}, "--diameter"},
        {{"--threshold", "auto", "--diameter", "9-3"}, "--diameter"},
        {{"--threshold", "auto", "--diameter", "abc"}, "--diameter"},
        {{"--threshold", "auto", "--diameter", "-5"}, "--diameter"},
        {{"--threshold", "auto", "--diameter", "10-"}, "--diameter"},
        {{"--threshold", "auto", "--diameter", "nan"}, "--diameter"},
        {{"--diameter", "40"}, "--diameter"},
        {{"--threshold", "auto", "--diameter", "40", "--smooth", "-1"}, "--smooth"},
        {{"--threshold", "auto", "--diameter", "40", "--smooth", "0"}, "--smooth"},
        {{"--threshold", "auto", "--diameter", "40", "--background", "big"}, "--background"},
        {{"--threshold", "auto", "--diameter", "40", "--holes", "maybe"}, "--holes"},
        {{"--threshold", "auto", "--smooth", "2"}, "--smooth"},
        {{"--threshold", "auto", "--background", "off"}, "--background"},
        {{"--threshold", "auto", "--holes", "fill"}, "--holes"},
        {{"--threshold", "sauvola"}, "--threshold"},
        {{"--threshold", "Otsu"}, "--threshold"},
        {{"--threshold", "auto", "--threshold-factor", "0"}, "--threshold-factor"},
        {{"--threshold", "auto", "--threshold-factor", "x"}, "--threshold-factor"},
        {{"--threshold", "100", "--threshold-factor", "2"}, "--threshold-factor"},
        {{"--threshold-factor", "2"}, "--threshold-factor"},
        {{"--stain", "hematoxylin"}, "--stain needs --threshold"},
        {{"--threshold", "auto", "--stain", "haematoxylin"}, "--stain needs 'hematoxylin', 'eosin' or 'dab'"},
        {{"--threshold", "auto", "--stain", "dab", "--channel", "red"}, "--stain reads all three colours"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("p.png");
        const Command command = parseArguments(arguments);
        // Each case has at least an option and its value, so the second word is there to serve as
        // label.
        ASSERT_TRUE(std::holds_alternative<UsageError>(command)) << arguments[1];
        EXPECT_NE(std::get<UsageError>(command).message.find(c.named), std::string::npos)
            << std::get<UsageError>(command).message;
    }
}

TEST(CountOptions, StainsAndSeedsAreTakenByTheirNames)
{
    for (const char* name : {"hematoxylin", "eosin", "dab"}) {
        // If the words were refused, std::get would throw and the test would fail there. The name
        // goes through the parser and back through stainName, so both must agree on the spelling.
        const auto c = std::get<SingleCount>(parseArguments({"--threshold", "auto", "--stain", name, "p.png"}));
        ASSERT_TRUE(c.read.threshold->stain) << name;
        EXPECT_STREQ(isletrix::stainName(*c.read.threshold->stain), name);
    }
    // Under a stain one diameter stands for 0.7 of itself to twice itself.
    const auto stained = std::get<SingleCount>(
        parseArguments({"--threshold", "auto", "--stain", "hematoxylin", "--diameter", "20", "p.png"}));
    // 20 gives 0.7 * 20 = 14 up to 2 * 20 = 40, where the plain rule would start at 10.
    EXPECT_EQ(stained.read.threshold->recipe->diameter, (isletrix::DiameterRange{14, 40}));
    // --split alone is automatic; each kind by its name.
    EXPECT_EQ(std::get<SingleCount>(parseArguments({"--split", "p.png"})).splitSeeds, isletrix::SplitSeeds::Auto);
    for (const auto seeds : {isletrix::SplitSeeds::Auto, isletrix::SplitSeeds::Shape}) {
        const auto c = std::get<SingleCount>(parseArguments({"--split", isletrix::splitSeedsName(seeds), "p.png"}));
        EXPECT_EQ(c.splitSeeds, seeds);
    }
}

TEST(CountOptions, EveryMethodIsTakenByItsName)
{
    // The list and the names come from the library, so a method added to thresholdMethods() is
    // tried here without a change to the test, and fails if the parser does not know its name.
    for (const isletrix::ThresholdMethod method : isletrix::thresholdMethods()) {
        const Command c = parseArguments({"--threshold", isletrix::thresholdMethodName(method), "p.png"});
        ASSERT_TRUE(std::holds_alternative<SingleCount>(c)) << isletrix::thresholdMethodName(method);
        EXPECT_EQ(std::get<SingleCount>(c).read.threshold->method, method);
    }
}
