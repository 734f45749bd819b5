#pragma once

#include <QString>

// Which addresses typed into the site box the program can request: http and https only.
//
//     "ftp://x"        -> "ftp:"  (refused before anything is requested)
//     "file:///etc"    -> "file:"
//     "host:8080/dir/" -> ""      (a host and its port, not a scheme)
//     "example.com/"   -> ""      (http:// is put in front)
namespace SiteScheme {

// The scheme (with its colon, as typed) of an address that names one other than http or
// https; empty for every address the site request can take. A host followed by a port
// ("host:8080", "host: 8080") names no scheme. Give the text without a login.
QString unsupported(const QString &typed);

} // namespace SiteScheme
