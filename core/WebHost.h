#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The host of an http or https URL as a browser reads it: percent-escapes decoded,
// international names turned into their ASCII form (IDNA, by libidn2), letters in lower
// case, IPv4 addresses in any of their number forms written as four decimal numbers,
// IPv6 addresses in their shortest form.
//
//     "EXAMPLE.com"        -> "example.com"
//     "0x7f.1"             -> "127.0.0.1"
//     "[0:0::1]"           -> "[::1]"
//     "b%C3%BCcher.de"     -> "xn--bcher-kva.de"
//     "exa mple.com"       -> std::nullopt (a space is no part of a host name)
namespace WebHost {

// The host as it is written in a URL, or std::nullopt when it names no host.
std::optional<QString> parse(QStringView input);

} // namespace WebHost
