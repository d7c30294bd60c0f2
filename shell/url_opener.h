#pragma once

#include <QString>
#include <QUrl>

// Hands a URL to the desktop (browser, mail program). A seam so tests can
// record what would be opened instead of opening it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void openUrl(const QUrl& url) = 0;
};

// Opens through QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    void openUrl(const QUrl& url) override;
};

// What a link caption opens: "mailto:" + caption when it holds an "@",
// otherwise the caption itself (a full web address).
QUrl linkUrl(const QString& caption);
