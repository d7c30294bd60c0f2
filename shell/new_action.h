#pragma once

#include <QAction>
#include <QIcon>
#include <QString>

// A menu or tool-bar command, named so tests and scripts can find it.
inline QAction* newAction(QObject* parent, const char* name, const QString& text, const char* icon = nullptr)
{
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (icon)
        action->setIcon(QIcon(QString::fromLatin1(icon)));
    return action;
}
