#include "shell/about.h"

#include "shell/url_opener.h"
#include "shell/window_placement.h"
#include "ui_about.h"

#include <QKeyEvent>
#include <QScreen>
#include <QTextOption>

TForm2::TForm2(UrlOpener& urlOpener, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      ui(new Ui::TForm2),
      urlOpener_(urlOpener)
{
    ui->setupUi(this);
    setFixedSize(size());

    // The memo reads as part of the box: button-face background, centred lines.
    QPalette memoPalette = ui->Memo1->palette();
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
    ui->Memo1->setPalette(memoPalette);
    QTextOption centred = ui->Memo1->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    ui->Memo1->document()->setDefaultTextOption(centred);

    for (ClickableLabel* link : {ui->StaticText3, ui->StaticText2, ui->StaticText1}) {
        placeLink(link);
        connect(link, &ClickableLabel::clicked, this, &TForm2::StaticText1Click);
    }
    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2()
{
    delete ui;
}

// Sizes a link to its text while keeping it centred where the layout put it,
// so it stays over the memo's blank lines whatever the font's width.
void TForm2::placeLink(QLabel* link)
{
    const int centreX = link->geometry().center().x();
    link->adjustSize();
    link->move(centreX - link->width() / 2, link->y());
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        centreOnOwner();
}

// QDialog's own placement guesses the frame sizes and misses the centre by
// them; the owner's frame is known by now, and ours will be alike.
void TForm2::centreOnOwner()
{
    if (parentWidget() == nullptr)
        return;
    const QWidget* owner = parentWidget()->window();
    const QRect ownerFrame = owner->frameGeometry();
    const QRect ownerClient = owner->geometry();
    const QMargins frame(ownerClient.left() - ownerFrame.left(), ownerClient.top() - ownerFrame.top(),
                         ownerFrame.right() - ownerClient.right(),
                         ownerFrame.bottom() - ownerClient.bottom());
    // setGeometry places the client area; move() would place the frame,
    // which the window manager has not yet drawn.
    setGeometry(QRect(centredClientPos(ownerFrame, frame, size(), owner->screen()->availableGeometry()),
                      size()));
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        return;   // not a cancel button: Escape leaves the box open
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused "All right" takes Enter although it is not the default.
        if (focusWidget() == ui->Button1)
            ui->Button1->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TForm2::StaticText1Click()
{
    if (const auto* link = qobject_cast<const QLabel*>(sender()))
        urlOpener_.openUrl(linkUrl(link->text()));
}

void TForm2::Button1Click()
{
    done(QDialog::Accepted);
}
