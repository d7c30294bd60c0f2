// Save: the name proposed belongs to the picture open, and a threshold
// preview on the display is never saved without a word.
#include "five_cells.h"
#include "window_fixture.h"

#include "shell/threshold_panel.h"

#include "analysis/count_input.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace isletrix;

namespace {

// Triggers the window's Save action against scripted dialogs, then checks the names proposed, the
// questions asked and the files written to the test's folder. Answers have to be queued before
// save(), because the dialogs take them while the action runs. The helpers that turn on or change
// the threshold wait for the preview, so a save after them meets a settled display. One test
// follows the proposed name across two pictures, the other the question asked before a preview is
// written.
class SaveTest : public WindowTest {
protected:
    void save() { form->findChild<QAction*>(QStringLiteral("Save1"))->trigger(); }
    QString path(const std::string& name) const { return QString::fromStdString(folder.path(name)); }
    void thresholdOn()
    {
        form->findChild<QAction*>(QStringLiteral("Threshold1"))->setChecked(true);
        waitForPreview();
    }
    void waitForPreview()
    {
        // A timeout leaves only this helper, as ASSERT returns from the function it stands in; the
        // calling test carries on with the failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->previewPending(); }));
        QCoreApplication::processEvents();
    }
    // A setting changed after a count: the display previews it.
    void changeFactor()
    {
        auto* factor = form->thresholdPanel().findChild<QDoubleSpinBox*>(QStringLiteral("FactorSpin"));
        // Steps from the current value, since setting an equal one emits no signal.
        factor->setValue(factor->value() + 0.05);
        waitForPreview();
    }
};

TEST_F(SaveTest, ProposesANameFromThePictureOpenAndWhatItShows)
{
    open(fiveCells(), "dna-41.bmp");
    count();
    dialogs.saveAnswers << path("dna-41-split.bmp");
    save();
    ASSERT_TRUE(QFile::exists(path("dna-41-split.bmp")));

    open(fiveCells(), "dna-49.bmp");
    // With no answer queued nothing is written, yet the proposal is still recorded:
    // dna-49-copy.png in the list below.
    save(); // cancelled
    thresholdOn();
    dialogs.confirmAnswers << true;
    save();
    count();
    save();
    EXPECT_EQ(dialogs.proposedSaves,
              (QStringList{path("dna-41-counted.png"), path("dna-49-copy.png"), path("dna-49-preview.png"),
                           path("dna-49-counted.png")}));
}

TEST_F(SaveTest, APreviewIsSavedOnlyWhenTheUserSaysSo)
{
    open(fiveCells());
    thresholdOn();
    count();
    const Picture counted = doc().display();
    changeFactor();
    ASSERT_EQ(doc().shows(), DisplayShows::Preview);

    struct Case {
        bool answer;
        bool written;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answer);
        // Removed first, so that a file found afterwards was written in this round.
        QFile::remove(path("out.png"));
        dialogs.confirmations.clear();
        dialogs.confirmAnswers << c.answer;
        dialogs.saveAnswers << path("out.png");
        save();
        ASSERT_EQ(dialogs.confirmations.size(), 1);
        EXPECT_TRUE(dialogs.confirmations[0].contains("preview")) << dialogs.confirmations[0].toStdString();
        EXPECT_EQ(QFile::exists(path("out.png")), c.written);
        if (c.written) {
            EXPECT_FALSE(samePixels(readCountInput(folder.path("out.png"), 0, std::nullopt), counted))
                << "the preview, as the user agreed";
        }
        // A refused preview can leave its path unused, and the next save would then take it.
        dialogs.saveAnswers.clear();
    }

    // Counted again: saved without a question.
    count();
    dialogs.confirmations.clear();
    dialogs.saveAnswers << path("counted.png");
    save();
    EXPECT_TRUE(dialogs.confirmations.isEmpty());
    EXPECT_TRUE(samePixels(readCountInput(folder.path("counted.png"), 0, std::nullopt), doc().display()));
}

} // namespace
