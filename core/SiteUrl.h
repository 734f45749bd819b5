#pragma once

#include "core/Prompt.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// What a text typed into the site box asks for: the address to request and, for a
// host:port text, the remote port. Raises through the error trap like the other
// conversions (13 Type mismatch, 6 Overflow).
//
//     "example.com/files/"   -> "http://example.com/files/"
//     "host:8080/dir/"       -> port 8080, "http://host:8080/dir/"
//     "HTTPS://host/"        -> "HTTPS://host/" (a URL: no prefix, not host:port)
namespace SiteUrl {

// True for a host:port text: without its outer blanks it does not begin with "HTTP" (any
// letter case) and it holds a colon.
bool isHostPort(const QString &text);
// The port of a host:port text: the number right after the first colon (blanks before
// it allowed), which may be followed by a path ("/..."), a query or a fragment. Raises
// 13 when the part after the colon does not begin with a number or goes on with
// anything else, 6 when the number does not fit 32 bits.
qint32 portOf(const QString &text);
// The address, before a scheme is added: the text without its outer blanks; a host:port
// text keeps its port and path ("host: 8080" gives "host:8080").
QString addressOf(const QString &text);
// True unless the address begins with "http:" or "https:" (any letter case).
bool needsScheme(const QString &address);
// "http://" + the address when it needs a scheme, else the address unchanged.
QString withScheme(const QString &address);

// A login typed before the host ("http://user:pw@host/dir/", "user:pw@host:8080/"): the
// user name and the password, %XX escapes decoded (a password may hold "@" or ":" written
// as %40 and %3A). std::nullopt for a text without one.
std::optional<Prompt::Login> loginOf(const QString &text);
// The text without that login ("http://host/dir/"), anything else as it was: what is
// shown, stored among the recent sites and requested.
QString withoutLogin(const QString &text);
// Text as it may be shown where others can read it (a list, a terminal, a log): every
// "scheme://user:password@" in it, wherever it stands, without the password; the user
// name stays, as it tells which login a request uses.
QString withoutPasswords(const QString &text);

} // namespace SiteUrl
