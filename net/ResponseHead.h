#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

// The status line and header fields of the response being read, from the lines libcurl
// hands over one by one. A redirect that is followed, an interim 1xx and the last response
// each begin with a status line of their own; trailers after a chunked body are no fields.
class ResponseHead final
{
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    // Whether a line begins a new response.
    static bool isStatusLine(QByteArrayView line) { return line.startsWith("HTTP/"); }

    void clear();
    // One line, its CRLF included or not. True when it ends the fields (the blank line).
    bool read(QByteArrayView line);

    int status() const { return m_status; } // 0 before a status line
    QByteArray reason() const { return m_reason; }
    QByteArray version() const { return m_version; } // "HTTP/1.1", "HTTP/2"
    const HeaderList &fields() const { return m_fields; }
    // The last field of that name (any letter case); empty when absent.
    QByteArray value(QByteArrayView name) const;
    // Every field of that name, in order.
    QList<QByteArray> values(QByteArrayView name) const;

private:
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_version;
    HeaderList m_fields;
    bool m_inFields = false;
};
