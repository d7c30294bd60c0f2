#pragma once

#include <QString>

class QWidget;

// Every modal dialog the main window opens. A seam: widget tests script the
// answers instead of blocking on real dialogs.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen file, or an empty string when the user cancels.
    virtual QString getOpenPath(QWidget* parent) = 0;
    virtual QString getSavePath(QWidget* parent) = 0;
    // An information box titled "Information" with one OK button.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // A critical box titled with the application's name.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // The About box, modal.
    virtual void showAbout(QWidget* parent) = 0;
};

// The real dialogs. The file dialogs start in the current folder and offer
// the path they returned last.
class QtDialogs final : public Dialogs {
public:
    QString getOpenPath(QWidget* parent) override;
    QString getSavePath(QWidget* parent) override;
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    void showAbout(QWidget* parent) override;

private:
    QString lastOpenPath_;
    QString lastSavePath_;
};
