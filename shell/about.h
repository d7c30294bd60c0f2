#pragma once

#include <QDialog>

class UrlOpener;
namespace Ui { class TForm2; }

// The About box: product, maker and three links (two e-mail addresses and a
// web address) that open with the desktop's handlers.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~TForm2() override;

private slots:
    void StaticText1Click();   // one handler for the three links
    void Button1Click();       // "All right"

private:
    Ui::TForm2* ui;
    UrlOpener& urlOpener_;
};
