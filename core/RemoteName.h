#pragma once

#include <QString>

// Names and texts that come from a page or a server. A link's escapes are decoded for
// the name a user sees and a file is stored under; control characters, which could forge
// a log line or hide a name's end, are shown as %XX wherever such text is shown or logged.
namespace RemoteName {

// Every run of %XX escapes that forms valid UTF-8 decoded: "C%23%20notes.txt" is
// "C# notes.txt", "what%3f.bin" is "what?.bin". Escapes of bytes that are no UTF-8 and a
// "%" without two hex digits stay as they are.
QString decoded(const QString &text);

// The same, except for the escapes whose characters would change how a link is cut,
// split into path parts or requested ("/", "\", "?", "#", "%", the double quote) and
// control characters: those stay escaped. The result still names the same link.
QString decodedLink(const QString &text);

// U+0000 to U+001F and U+007F.
bool isControl(QChar c);
bool hasControl(const QString &text);

// The text with each control character written as %XX (a newline is %0A).
QString visible(const QString &text);

} // namespace RemoteName
