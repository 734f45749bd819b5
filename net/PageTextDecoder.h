#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

// Turns the bytes of a page into text block by block, as they arrive. The charset named
// by the response's Content-Type is used when this system knows it; otherwise (and for
// UTF-8) the bytes are read as UTF-8, and a byte that is not part of a valid UTF-8
// sequence is read as Latin-1, so an undeclared Latin-1 page still shows its accents.
// A sequence split between two blocks is decoded whole.
class PageTextDecoder final
{
public:
    explicit PageTextDecoder(const QByteArray &charset = {});

    QString decode(QByteArrayView block);
    // The end of the document: an unfinished sequence left over is read as Latin-1.
    QString finish();

    // The charset parameter of a Content-Type value, lower case, empty when absent.
    static QByteArray charsetOf(const QByteArray &contentType);

private:
    QString decodeUtf8(QByteArrayView block);

    std::optional<QStringDecoder> m_named;
    QByteArray m_pending;  // the start of a UTF-8 sequence whose rest is still to come
    bool m_atStart = true; // a byte order mark is dropped only at the very start
};
