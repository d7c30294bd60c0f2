/*
 * Drives the About box with synthetic mouse and key events, then checks recorded URLs, visibility,
 * dialog result, focus and geometry. ShownAbout builds the box around a recording opener, so a
 * click on a link ends as a list entry rather than in the desktop's browser. It also waits until
 * the box is active, which the focus and key tests depend on. The caption mapping is checked
 * directly, the fixed properties on a box that is not shown, and the memo's text and line
 * positions through a fixture of their own.
 */
#include "shell/about.h"
#include "shell/clickable_label.h"
#include "shell/url_opener.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class RecordingUrlOpener : public UrlOpener {
public:
    void openUrl(const QUrl& url) override { opened.push_back(url); }
    // In call order; it grows until a test clears it.
    std::vector<QUrl> opened;
};

// An About box shown (not modally, so nothing blocks) and active.
struct ShownAbout {
    explicit ShownAbout(QWidget* parent = nullptr)
        : box(std::make_unique<TForm2>(opener, parent))
    {
        box->show();
        box->activateWindow();
        // A constructor cannot hold a fatal gtest assertion, so a timeout is recorded and the test
        // goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(box.get()));
    }

    template <class Widget>
    Widget* child(const char* name) const
    {
        auto* widget = box->findChild<Widget*>(QString::fromLatin1(name));
        // Fatal assertions need a void function, so a missing child is reported here and null
        // still goes back to the caller.
        if (widget == nullptr)
            ADD_FAILURE() << "no child named " << name;
        return widget;
    }

    // Must stay above box: members are built in this order and destroyed in reverse, so the opener
    // outlives the box that was given it.
    RecordingUrlOpener opener;
    std::unique_ptr<TForm2> box;
};

const char* const kLinkNames[] = {"StaticText3", "StaticText2", "StaticText1"};

TEST(AboutLinks, EachLinkOpensItsAddressAndTheBoxStaysOpen)
{
    struct Case {
        const char* link;
        const char* url;
    };
    const Case cases[] = {
        {"StaticText3", "mailto:help@isletrix.example.org"},
        {"StaticText2", "mailto:ideas@isletrix.example.org"},
        {"StaticText1", "https://isletrix.example.org/"},
    };
    ShownAbout about;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // One box serves all the cases, so without this the count below would include earlier
        // clicks.
        about.opener.opened.clear();
        QTest::mouseClick(about.child<ClickableLabel>(c.link), Qt::LeftButton);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(about.opener.opened.size(), 1u);
        EXPECT_EQ(about.opener.opened.front(), QUrl(c.url));
        EXPECT_TRUE(about.box->isVisible());
    }
}

TEST(AboutLinks, OnlyALeftClickReleasedOverTheLinkOpensIt)
{
    ShownAbout about;
    auto* link = about.child<ClickableLabel>("StaticText1");
    QTest::mouseClick(link, Qt::RightButton);
    QTest::mousePress(link, Qt::LeftButton);
    // Five pixels past the right edge and five above the top, so outside the label although the
    // press was inside it.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 5, -5));
    EXPECT_TRUE(about.opener.opened.empty());
}

TEST(AboutLinks, CaptionsMapToMailOrWebAddresses)
{
    struct Case {
        const char* caption;
        const char* url;
    };
    const Case cases[] = {
        {"someone@example.org", "mailto:someone@example.org"},
        {"https://example.org/a@b", "mailto:https://example.org/a@b"},  // any "@" counts
        {"https://example.org/", "https://example.org/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkUrl(QString::fromLatin1(c.caption)), QUrl(c.url)) << c.caption;
}

TEST(AboutClosing, KeysCloseOnlyThroughAFocusedAllRight)
{
    struct Case {
        const char* focus;
        Qt::Key key;
        bool closes;
    };
    const Case cases[] = {
        {"Memo1", Qt::Key_Escape, false},  {"Button1", Qt::Key_Escape, false},
        {"Memo1", Qt::Key_Return, false},  {"Memo1", Qt::Key_Enter, false},
        {"Button1", Qt::Key_Return, true}, {"Button1", Qt::Key_Enter, true},
        {"Button1", Qt::Key_Space, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.focus << " key " << c.key);
        // A fresh box for each case, since a closing key hides the one it was sent to.
        ShownAbout about;
        auto* target = about.child<QWidget>(c.focus);
        target->setFocus();
        QTest::keyClick(target, c.key);
        EXPECT_EQ(about.box->isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(about.box->result(), QDialog::Accepted);
        }
        EXPECT_TRUE(about.opener.opened.empty());
    }
}

TEST(AboutClosing, AllRightClickAccepts)
{
    ShownAbout about;
    QTest::mouseClick(about.child<QPushButton>("Button1"), Qt::LeftButton);
    EXPECT_FALSE(about.box->isVisible());
    EXPECT_EQ(about.box->result(), QDialog::Accepted);
}

TEST(AboutClosing, SystemCloseRequestRejects)
{
    ShownAbout about;
    // A new QDialog's result is 0, the same as Rejected; without this line the last check would
    // pass even if closing set nothing.
    about.box->setResult(QDialog::Accepted);  // so a left-over result shows
    about.box->windowHandle()->close();
    EXPECT_FALSE(about.box->isVisible());
    EXPECT_EQ(about.box->result(), QDialog::Rejected);
}

TEST(AboutFocus, StartsInTheMemoAndTabSkipsTheLinks)
{
    ShownAbout about;
    auto* memo = about.child<QPlainTextEdit>("Memo1");
    auto* button = about.child<QPushButton>("Button1");
    EXPECT_EQ(QApplication::focusWidget(), memo);
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    // The second Tab wraps round to the memo, so the memo and the button are the whole tab chain.
    EXPECT_EQ(QApplication::focusWidget(), memo);
}

TEST(AboutLayout, FixedBoxWithoutTitleBarButtons)
{
    RecordingUrlOpener opener;
    TForm2 box(opener);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Isletrix"));
    // Equal minimum and maximum sizes are what keep the box from being resized.
    EXPECT_EQ(box.minimumSize(), QSize(385, 218));
    EXPECT_EQ(box.maximumSize(), QSize(385, 218));
    const Qt::WindowFlags flags = box.windowFlags();
    for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                  Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(flags.testFlag(button)) << button;

    auto* button = box.findChild<QPushButton*>("Button1");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("All right"));
    EXPECT_FALSE(button->isDefault());
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return pressed
    // elsewhere in the dialog could then click this one.
    EXPECT_FALSE(button->autoDefault());

    for (const char* name : kLinkNames) {
        SCOPED_TRACE(name);
        auto* link = box.findChild<ClickableLabel*>(name);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->font().bold());
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);
    }
}

class AboutMemo : public ::testing::Test {
protected:
    // Top and bottom of a memo line, in the box's coordinates.
    int lineTop(int line) const { return lineRect(line).top(); }
    // QRect::bottom() is top + height - 1, the last row inside the line: top 10 and height 13 give
    // 22.
    int lineBottom(int line) const { return lineRect(line).bottom(); }

    QRect lineRect(int line) const
    {
        // Lines count from 0 and are text blocks, so a wrapped line would be measured by its first
        // row only.
        QTextCursor cursor(memo->document()->findBlockByNumber(line));
        const QRect r = memo->cursorRect(cursor);
        // cursorRect() is relative to the viewport and has the cursor's width, so after the
        // mapping only top and bottom describe the line.
        return QRect(memo->viewport()->mapTo(about.box.get(), r.topLeft()), r.size());
    }

    ShownAbout about;
    // Initialised from about, so it must be declared after it.
    QPlainTextEdit* memo = about.child<QPlainTextEdit>("Memo1");
};

TEST_F(AboutMemo, TwelveCentredReadOnlyLinesOnButtonFace)
{
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(memo->palette().color(QPalette::Base), memo->palette().color(QPalette::Button));
    EXPECT_TRUE(memo->document()->defaultTextOption().alignment().testFlag(Qt::AlignHCenter));

    const QStringList lines = memo->toPlainText().split(u'\n');
    // Fatal, because the checks below index up to lines[11].
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("Isletrix developers"));
    EXPECT_EQ(lines[1], QStringLiteral("2026"));
    for (int i = 2; i < 8; ++i)
        EXPECT_TRUE(lines[i].isEmpty()) << "line " << i;
    for (int i = 8; i < 12; ++i)
        EXPECT_FALSE(lines[i].trimmed().isEmpty()) << "line " << i;
}

// The links cover blank lines only, and the whole memo text is visible.
TEST_F(AboutMemo, LinksLieOverTheBlankLinesAndNothingIsCut)
{
    const QRect memoArea = memo->geometry();
    for (const char* name : kLinkNames) {
        SCOPED_TRACE(name);
        const QRect link = about.child<ClickableLabel>(name)->geometry();
        EXPECT_GT(link.top(), lineBottom(1));
        EXPECT_LT(link.bottom(), lineTop(8));
        EXPECT_TRUE(memoArea.contains(link));
        // A narrower label would cut its caption, a wider one would take clicks beside it.
        EXPECT_EQ(about.child<ClickableLabel>(name)->sizeHint().width(), link.width());
    }
    EXPECT_LE(lineBottom(11), memoArea.bottom());
}

TEST(AboutPlacement, CentredOnTheMainWindowWhereverItIs)
{
    // Both places keep the box on the screen, where it would otherwise be moved.
    const QRect mainWindowPlaces[] = {{100, 80, 502, 412}, {300, 150, 420, 330}};
    for (const QRect& place : mainWindowPlaces) {
        SCOPED_TRACE(testing::Message() << place.x() << "," << place.y());
        QWidget mainWindow;
        mainWindow.setGeometry(place);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        // Declared after mainWindow, so the box is destroyed before the parent it was given.
        ShownAbout about(&mainWindow);
        const QPoint offset = about.box->geometry().center() - mainWindow.geometry().center();
        // The sum of both axes' offsets, leaving a little room for halved odd sizes. Frames aside,
        // the first place puts the 385 by 218 box at x = 100 + (502 - 385) / 2 = 158 and y = 80 +
        // (412 - 218) / 2 = 177; both centres are then (350, 285).
        EXPECT_LE(offset.manhattanLength(), 2);
    }
}

}  // namespace
