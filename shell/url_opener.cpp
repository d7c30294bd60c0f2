#include "shell/url_opener.h"

#include <QDesktopServices>

QUrl linkUrl(const QString& caption)
{
    // An e-mail address opens the mail program, anything else the browser.
    return QUrl(caption.contains(u'@') ? QStringLiteral("mailto:") + caption : caption);
}

void DesktopUrlOpener::openUrl(const QUrl& url)
{
    // Nothing to do when no handler is registered; the box stays as it is.
    QDesktopServices::openUrl(url);
}
