// The keyboard: shortcuts for the commands used most, a mnemonic on every
// menu that no other Alt key takes, and tooltips on the buttons added to
// the window's own four.
#include "five_cells.h"
#include "window_fixture.h"

#include "shell/plane_chooser.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace isletrix;

namespace {

// The letter after a single "&", lower case; none when there is no mnemonic.
QChar mnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

TEST_F(WindowTest, OpenSearchAndSaveHaveTheirUsualKeys)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const std::string path = folder.write("keys.bmp", fiveCells());
    dialogs.openAnswers << QString::fromStdString(path);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(doc().PictureFileName(), path);

    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_EQ(dialogs.informations.value(0), "Quantity of cells is 5");

    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs.proposedSaves.size(), 1) << "the Save dialog";
}

TEST_F(WindowTest, EveryMenuHasAnAltKeyOfItsOwn)
{
    QList<QChar> taken;
    const auto take = [&](const QString& text) {
        const QChar key = mnemonic(text);
        EXPECT_FALSE(key.isNull()) << text.toStdString() << " has no mnemonic";
        EXPECT_FALSE(taken.contains(key)) << text.toStdString() << ": Alt+" << QString(key).toStdString()
                                          << " is taken";
        taken << key;
    };
    // The plane bar's fields are reached with Alt too.
    for (const QLabel* label : form->planeChooser().findChildren<QLabel*>())
        if (!mnemonic(label->text()).isNull())
            take(label->text());
    for (const QAbstractButton* button : form->planeChooser().findChildren<QAbstractButton*>())
        if (!mnemonic(button->text()).isNull())
            take(button->text());
    ASSERT_GE(taken.size(), 3) << "the plane bar's keys";
    for (const QAction* menu : form->menuBar()->actions())
        take(menu->text());

    // Inside each menu, a letter for every command.
    for (const QAction* menuAction : form->menuBar()->actions()) {
        QList<QChar> items;
        for (const QAction* item : menuAction->menu()->actions()) {
            if (item->isSeparator() || !item->isEnabled() && item->objectName() == "ZoomLevel1")
                continue;
            const QChar key = mnemonic(item->text());
            EXPECT_FALSE(key.isNull()) << item->text().toStdString();
            EXPECT_FALSE(items.contains(key)) << menuAction->text().toStdString() << ": "
                                              << item->text().toStdString();
            items << key;
        }
    }
}

TEST_F(WindowTest, ButtonsBeyondTheWindowsOwnSayWhatTheyDo)
{
    const auto* bar = form->findChild<QToolBar*>("ToolBar1");
    const QStringList own = {"ToolButton1", "ToolButton2", "ToolButton3", "ToolButton4"};
    int added = 0;
    for (QAction* action : bar->actions()) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (!button)
            continue;
        if (own.contains(action->objectName()))
            continue;
        ++added;
        // Longer than the name Qt makes one of by default.
        EXPECT_GT(button->toolTip().size(), action->iconText().size() + 10) << action->objectName().toStdString();
    }
    EXPECT_GE(added, 5) << "Threshold, Undo, Redo, Erase, Suggest lines";
}

} // namespace
