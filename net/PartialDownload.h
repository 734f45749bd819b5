#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A download that broke and is kept to be finished later: the bytes received so far, in a
// hidden file beside the target (a dot-name, which local file lists do not show and which
// is never the name of a file from a page), with what it takes to ask for the rest safely
// at its end: the URL, the validator the server gave the file (a strong ETag, else its
// Last-Modified date) and the number of bytes received. A request for the rest names the
// validator (If-Range), so a file changed on the server since is sent whole instead.
//
// The description (URL and validator) is written beside the bytes, in a file of its own
// (descriptionPath()), before the first byte reaches the disk: a program killed while
// receiving leaves a part that a later try resumes, as long as the file holds. (A part kept
// by an older version carries its description at its end instead; it is read as well.)
class PartialDownload final
{
public:
    struct Kept {
        QByteArray url;       // as requested, fully encoded
        QByteArray validator; // the ETag with its quotes, or the Last-Modified date
        qint64 length = 0;    // bytes of the file received
    };

    // Where the kept part of `target` (an absolute path) is: ".<name>.partial" in its
    // directory (a long name cut short, with a hash of the whole).
    static QString pathFor(const QString &target);
    // The description at the end of a kept file; nothing for a file that has none.
    static std::optional<Kept> read(const QString &path);
    // What keep() appends to the bytes received (the older form).
    static QByteArray trailer(const Kept &kept);
    // Where the description of the part at `kept` is.
    static QString descriptionPath(const QString &kept);
    // Writes the description of a part (its length is what the part's file holds) in one
    // step; false when it cannot be written.
    static bool writeDescription(const QString &kept, const QByteArray &url,
                                 const QByteArray &validator);
    // Deletes a part and its description.
    static void remove(const QString &kept);
    // The validator a response offers for a later If-Range: its ETag unless that is weak,
    // else its Last-Modified date; empty when it has neither.
    static QByteArray validatorOf(QByteArrayView etag, QByteArrayView lastModified);
};
