#pragma once

#include <QString>
#include <QtGlobal>

// What page processing needs of the windows, so the parser itself stays window-free.
// The main window implements it over its own controls; tests record the calls.
// Message boxes do not go through here: they are asked through the prompt.
class ParserView
{
public:
    virtual ~ParserView() = default;

    // Lets pending window events run once before a page is processed.
    virtual void letEventsRun() = 0;
    // 1 = files only, 2 = directories, pages and files.
    virtual qint16 displayMode() const = 0;
    // Writes the activity panel ("Status : " + text).
    virtual void setStatus(const QString &text) = 0;
    // Busy (hourglass) pointer on or off; calls come in pairs.
    virtual void setBusy(bool busy) = 0;
    // Enables the copy button.
    virtual void enableCopy() = 0;
    // Remembers a site URL among the recent sites.
    virtual void storeRecentSite(const QString &url) = 0;
    // Puts a text into the response viewer and shows it, not modal.
    virtual void showSource(const QString &text) = 0;
};
