#pragma once

#include <QString>
#include <QtGlobal>

class RemoteEntryModel;
class ParserView;

// Page parsing: the accuracy setting, the URL and link text helpers, link extraction
// and page processing.
class clsParser final
{
public:
    clsParser() = default;

    qint16 Accuracy() const { return m_Accuracy; }
    void setAccuracy(qint16 iAccuracy) { m_Accuracy = iAccuracy; }

    // The cleaned link: cut before "?", "#" and a closing double quote, then its %XX
    // escapes decoded (UTF-8), except those that would change the link once decoded (an
    // escaped "/", "\\", "?", "#", "%", double quote or control character).
    QString AddSpaces(const QString &sThePath) const;
    // The host (and port) of a URL: the text between "http://" or "https://" and the
    // next "/"; the whole text when there is no "/" after it.
    QString GetHost(const QString &sHostString) const;
    // The text after the last "/" (the whole text without one).
    QString GetFile(const QString &sRemotePath) const;
    // The display name of a link relative to the page URL sSourceDir. A link on the
    // host of sRemote, given as an absolute URL, is rewritten in place into a path from
    // the server root. bLeavePaths has no effect.
    QString StripDir(QString &sTheString, const QString &sSourceDir, const QString &sRemote,
                     bool bLeavePaths) const;
    // Processes a received page: fills lvwDest with the links of sSrcBuff found for the
    // filter sFilter. Links are taken relative to sPageURL (the page actually parsed;
    // sRemote when empty); sRemote, the site URL, is what goes into the recent sites.
    // A page without entries leads to the frames notice and the offer to view it.
    void GetDirectory(RemoteEntryModel &lvwDest, const QString &sSrcBuff, const QString &sRemote,
                      const QString &sFilter, const QString &sPageURL, ParserView &view);
    // The links of a page as page processing lists them for the filter sFilter and the display
    // mode iDisplayMode (1 = files only, 2 = everything), into lvwDest, with no window
    // involved: no status, no pointer, no question for a page without links (the walk of a
    // tree reads its directories' pages through here).
    void ListLinks(RemoteEntryModel &lvwDest, const QString &sSrcBuff, const QString &sPageURL,
                   const QString &sFilter, qint16 iDisplayMode) const;
    // The URL up to and including its last "/"; unchanged when it has no "." at all.
    QString StripFile(const QString &sRemotePath) const;

private:
    void ParseFiles(RemoteEntryModel &lvwDest, const QString &sSrcBuff, const QString &sLinkMarker,
                    const QString &sPageURL, const QString &sFilter, ParserView &view) const;
    // True when a link names no downloadable file (mail links, scripts, queries, anchors).
    bool InvalidFile(const QString &link) const;

    qint16 m_Accuracy = 0;
};
