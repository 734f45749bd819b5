#pragma once

#include "net/Transfer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A file already in the target's place, as the existing-file policy "Replace if newer on
// the server" weighs it against the server's: its modification time, its size and the
// validator (ETag) stored with it when it was fetched. The request asks for the file only
// if it changed (If-Modified-Since, If-None-Match); a server that answers 200 anyway shows
// the same file when its Last-Modified is no later than the local time, or, without a
// Last-Modified, when the sizes agree.
class LocalCopy final
{
public:
    // The extended attribute a fetched file keeps its ETag in.
    static QByteArray validatorAttribute();

    // A plain file at `path` (not a link, not a directory); nothing otherwise.
    static std::optional<LocalCopy> of(const QString &path);

    Transfer::HeaderList conditionalHeaders() const;
    // Whether a full response (its headers) brings the file that is already here.
    bool unchanged(const Transfer &response) const;
    bool unchanged(QByteArrayView lastModified, QByteArrayView etag, qint64 length) const;

    // An HTTP date as seconds since the epoch; -1 when it is none.
    static qint64 httpTime(QByteArrayView date);
    static QByteArray httpDate(qint64 seconds);

    qint64 modified() const { return m_modified; }
    qint64 size() const { return m_size; }
    QByteArray validator() const { return m_validator; }

private:
    qint64 m_modified = 0; // seconds since the epoch
    qint64 m_size = 0;
    QByteArray m_validator;
};
