#pragma once

#include <QDialog>

class UrlOpener;
class QLabel;
namespace Ui { class TForm2; }

// The About box: product, maker and three links (two e-mail addresses and a
// web address) that open with the desktop's handlers. "All right" is its only
// control that closes it; Escape does nothing, a close request from the
// system rejects it.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~TForm2() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void StaticText1Click();   // one handler for the three links
    void Button1Click();       // "All right"

private:
    void placeLink(QLabel* link);
    void centreOnOwner();

    Ui::TForm2* ui;
    UrlOpener& urlOpener_;
};
