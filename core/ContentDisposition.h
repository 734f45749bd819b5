#pragma once

#include <QByteArrayView>
#include <QString>

// The file name a server gives a response in its Content-Disposition field (RFC 6266, with
// the extended parameter of RFC 8187), for storing it under that name.
//
//     attachment; filename="report 2026.pdf"             -> "report 2026.pdf"
//     attachment; filename*=UTF-8''%E2%82%AC%20rates.csv -> "€ rates.csv"
//     attachment; filename="C:\\temp\\report.pdf"        -> "report.pdf"
//     attachment; filename="../.profile"                 -> ".profile", stored as "_profile"
namespace ContentDisposition {

// The name the value gives, decoded and cut to its last path segment; empty when it names
// none. filename* (UTF-8, or ISO-8859-1 read as Windows-1252 the way browsers read it;
// %XX escapes) is taken before filename wherever both are present and filename* can be
// read (bytes that are no UTF-8 in a UTF-8 value make it unreadable: never U+FFFD);
// filename is a quoted string (backslash escapes) or a token up to a blank or ";", its
// bytes read as UTF-8 where they are UTF-8 and as Windows-1252 otherwise. Both "/" and "\" end a path segment here: a server may send a Windows path.
// The disposition type (attachment, inline, or none at all) does not matter.
QString fileName(QByteArrayView value);

// fileName() as a local file name by the rules of every name from outside
// (TransferRules::localName): a leading "." written as "_"; empty when the value names no
// file or a name those rules refuse ("", ".", "..", a C0 or C1 control character), so the
// file keeps the name of its link.
QString localName(QByteArrayView value);

} // namespace ContentDisposition
