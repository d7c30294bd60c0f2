#pragma once

#include "shell/dialogs.h"

#include <QString>
#include <QtGlobal>

#include <functional>

// The window's boxes for benchmarks: every question answered at once (file
// dialogs and confirmations cancelled), an error fatal; onResult, when set,
// hears of each result box.
class SilentDialogs final : public Dialogs {
public:
    QString getOpenPath(QWidget*) override { return {}; }
    QString getSavePath(QWidget*, const QString&) override { return {}; }
    QString getOpenLinesPath(QWidget*) override { return {}; }
    QString getSaveLinesPath(QWidget*) override { return {}; }
    QString getExportCsvPath(QWidget*) override { return {}; }
    void information(QWidget*, const QString&) override
    {
        if (onResult)
            onResult();
    }
    bool confirm(QWidget*, const QString&, const QString&) override { return false; }
    void error(QWidget*, const QString& text) override { qFatal("%s", qPrintable(text)); }
    void showAbout(QWidget*) override {}
    int choosePage(QWidget*, const QString&, int) override { return 0; }
    void fileUsed(FileDialog, const QString&) override {}

    std::function<void()> onResult;
};
