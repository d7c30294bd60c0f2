// The method, the recipe and the seeds are kept between starts.
#include "window_fixture.h"

#include "shell/kept_choices.h"
#include "shell/suggestions_panel.h"
#include "shell/threshold_panel.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include <cmath>

using namespace isletrix;

namespace {

// A settings file of the test's own.
class KeptSettings : public ::testing::Test {
protected:
    // Declared before the settings, which need its path when they are constructed. Members are
    // destroyed in reverse order, so the settings write their file while the folder still exists.
    QTemporaryDir dir;
    QSettings settings{dir.filePath("kept.ini"), QSettings::IniFormat};
};

TEST_F(KeptSettings, ChoicesReadBackAsWritten)
{
    // Covers the different forms a recipe value can take: a diameter range, a step switched off, a
    // step with a size given, and a plain flag.
    MicrographRecipe given;
    given.diameter = DiameterRange{50, 200};
    given.background = StepSize::off();
    given.smoothing = StepSize::given(2.5);
    given.fillHoles = false;
    const KeptChoices cases[] = {
        {},
        {ThresholdMethod::Li, true, given, SplitSeeds::Intensity},
        {ThresholdMethod::MinError, false, given, SplitSeeds::Shape},
        {ThresholdMethod::Otsu, true, MicrographRecipe{}, SplitSeeds::Auto},
    };
    // All cases go into the same settings one after another. The last has a default recipe again,
    // so values left behind by the cases before it would show up as a difference.
    for (const KeptChoices& c : cases) {
        writeKeptChoices(settings, c);
        EXPECT_TRUE(readKeptChoices(settings) == c) << thresholdMethodName(c.method);
    }
}

TEST_F(KeptSettings, WhatCannotBeReadIsTheDefault)
{
    EXPECT_TRUE(readKeptChoices(settings) == KeptChoices{}) << "nothing kept yet";
    // One unusable value of each kind: unknown names for the method and the seeds, a range that
    // runs from 40 down to 10, and a negative size. Each must fall back to its default.
    settings.setValue("threshold/method", "sharpest");
    settings.setValue("recipe/diameterFrom", 40);
    settings.setValue("recipe/diameterTo", 10); // no range
    settings.setValue("recipe/background", "-3");
    settings.setValue("suggestions/seeds", "random");
    EXPECT_TRUE(readKeptChoices(settings) == KeptChoices{});
}

// A window closed and another started shows the choices the first was left
// with.
TEST_F(WindowTest, TheNextStartShowsTheChoicesLeft)
{
    ThresholdPanel& panel = form->thresholdPanel();
    panel.findChild<QComboBox*>("MethodBox")->setCurrentText("Li");
    panel.findChild<QGroupBox*>("DiameterGroup")->setChecked(true);
    panel.findChild<QDoubleSpinBox*>("Diameter")->setValue(100);
    panel.findChild<QComboBox*>("SmoothingMode")->setCurrentIndex(1); // Off
    form->suggestionsPanel().findChild<QRadioButton*>("ShapeSeedsRadio")->setChecked(true);
    // Taken before the window goes, since the panel belongs to it and its reference is of no use
    // after the reset.
    const ThresholdRule left = panel.rule();
    // The first window is destroyed before the second is built, so the second can only know the
    // choices from what was kept.
    form.reset();

    TForm1 next(dialogs);
    EXPECT_EQ(next.thresholdPanel().rule(), left);
    EXPECT_EQ(next.thresholdPanel().findChild<QDoubleSpinBox*>("Diameter")->value(), 100);
    EXPECT_EQ(next.suggestionsPanel().seeds(), SplitSeeds::Shape);
}

// Before anything is kept the diameter is nobody's choice: turning the
// recipe on measures the picture's.
TEST_F(WindowTest, WithNothingKeptTheRecipeMeasuresTheDiameterWhenTurnedOn)
{
    // Sixteen discs, one in the middle of each 60 x 60 tile. With radius 15 around 30, a disc
    // covers columns 15 to 45, which is 31 pixels, the diameter expected below.
    Picture discs(240, 240, Black);
    for (int y = 0; y < discs.height(); ++y)
        for (int x = 0; x < discs.width(); ++x)
            if (std::hypot((x % 60) - 30, (y % 60) - 30) <= 15)
                discs.setPixel(x, y, White);
    open(discs, "discs.bmp");
    form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
    form->thresholdPanel().findChild<QGroupBox*>("DiameterGroup")->setChecked(true);
    // The box is read only after the preview job has ended, as the measured diameter is not
    // expected before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewPending(); }, 30000));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join("\n").toStdString();
    EXPECT_NEAR(form->thresholdPanel().findChild<QDoubleSpinBox*>("Diameter")->value(), 31, 3);
}

} // namespace
