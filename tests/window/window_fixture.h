#pragma once

#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/picture_view.h"

#include "analysis/picture.h"
#include "tests/sketch.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Scripted dialogs: file dialogs answer from queues (empty = cancel), boxes
// are recorded, and a hook may look at the window while a box is "open".
class FakeDialogs : public Dialogs {
public:
    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList proposedSaves; // what each Save dialog proposed
    QList<bool> confirmAnswers; // empty: cancel
    QStringList confirmations;
    QStringList openLinesAnswers;
    QStringList saveLinesAnswers;
    QStringList exportCsvAnswers;
    QStringList informations;
    QStringList errors;
    int aboutShown = 0;
    QStringList opened;
    QList<int> pageAnswers; // empty: cancel
    QStringList pageQuestions;
    QStringList saved;
    QList<QPair<FileDialog, QString>> used; // every file that worked, with its dialog
    std::function<void(const QString&)> onInformation;

    QString getOpenPath(QWidget*) override { return next(openAnswers); }
    QString getSavePath(QWidget*, const QString& proposed) override
    {
        proposedSaves << proposed;
        return next(saveAnswers);
    }
    bool confirm(QWidget*, const QString& text, const QString&) override
    {
        confirmations << text;
        return !confirmAnswers.isEmpty() && confirmAnswers.takeFirst();
    }
    QString getOpenLinesPath(QWidget*) override { return next(openLinesAnswers); }
    QString getSaveLinesPath(QWidget*) override { return next(saveLinesAnswers); }
    QString getExportCsvPath(QWidget*) override { return next(exportCsvAnswers); }
    void information(QWidget*, const QString& text) override;
    void error(QWidget*, const QString& text) override { errors << text; }
    void showAbout(QWidget*) override { ++aboutShown; }
    int choosePage(QWidget*, const QString& path, int pages) override
    {
        pageQuestions << QStringLiteral("%1:%2").arg(path).arg(pages);
        return pageAnswers.isEmpty() ? -1 : pageAnswers.takeFirst();
    }
    void fileUsed(FileDialog dialog, const QString& path) override
    {
        used << qMakePair(dialog, path);
        if (dialog == FileDialog::Open)
            opened << path;
        if (dialog == FileDialog::Save)
            saved << path;
    }

private:
    static QString next(QStringList& answers)
    {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// A folder removed after the test, with BMP files written into it.
class PictureFolder {
public:
    std::string path(const std::string& name) const;
    std::string write(const std::string& name, const isletrix::Picture& picture) const;

private:
    QTemporaryDir dir_;
};

// A shown main window with scripted dialogs.
class WindowTest : public ::testing::Test {
protected:
    WindowTest();

    // Writes the picture and opens it through the Open command.
    void open(const isletrix::Picture& picture, const std::string& name = "picture.bmp");
    void openPath(const std::string& path);
    void count();
    // A drag with `button` through the points (the first is the press, the
    // last the release), in display coordinates.
    void drag(const std::vector<QPoint>& points, Qt::MouseButton button = Qt::LeftButton);
    // A move with no button held.
    void hover(QPoint point);

    PictureView* view() const;
    template <class T>
    T* child(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString statusText() const;
    const isletrix::PictureDocument& doc() const { return form->document(); }

    FakeDialogs dialogs;
    PictureFolder folder;
    std::unique_ptr<TForm1> form;
};

// Pixels of the view's image that differ from the picture (after the
// 0x00BBGGRR to 0xAARRGGBB conversion).
int pixelsDifferingFromView(const isletrix::Picture& picture, const PictureView& view);
