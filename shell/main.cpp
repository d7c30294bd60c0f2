/*
 * Starts the application: names it, reads the command line, shows the main window, opens the
 * picture given, if there is one, and runs the event loop until it ends.
 */
#include "dialogs.h"
#include "main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Isletrix"));
    // Where the settings kept between starts live.
    QApplication::setOrganizationName(QStringLiteral("Isletrix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/isletrix")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Counts the cells of a picture or micrograph."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("picture"),
                                 QStringLiteral("A picture to open at start (BMP, PNG, TIFF or JPEG)."),
                                 QStringLiteral("[PICTURE]"));
    // Ends the program itself after --help or an unknown option, so no window appears then.
    parser.process(app);

    // Declared before the form, which keeps a reference to it, and so destroyed after it.
    QtDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    // "Open with" from a file manager: as if chosen with Open.
    if (!parser.positionalArguments().isEmpty())
        form.openPicture(parser.positionalArguments().constFirst());
    return app.exec();
}
