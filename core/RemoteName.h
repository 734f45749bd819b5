#pragma once

#include <QByteArrayView>
#include <QString>

// Names and texts that come from a page or a server. A link's escapes are decoded for
// the name a user sees and a file is stored under; control characters, which could forge
// a log line or hide a name's end, are shown as %XX wherever such text is shown or logged.
namespace RemoteName {

// Every run of %XX escapes that forms valid UTF-8 decoded: "C%23%20notes.txt" is
// "C# notes.txt", "what%3f.bin" is "what?.bin". Escapes of bytes that are no UTF-8 (a
// lone byte, an encoded surrogate such as %ED%A0%80, an overlong form) and a "%" without
// two hex digits stay as they are: a decoded name never holds U+FFFD or half a character.
QString decoded(const QString &text);

// The same, except for the escapes whose characters would change how a link is cut,
// split into path parts or requested ("/", "\", "?", "#", "%", the double quote) and
// control characters: those stay escaped. The result still names the same link.
QString decodedLink(const QString &text);

// A control character: U+0000 to U+001F, U+007F and U+0080 to U+009F (the C1 controls,
// invisible in a name and a log line alike).
bool isControl(QChar c);
bool hasControl(const QString &text);
// A surrogate without its other half: no character at all, never part of a file name.
bool hasLoneSurrogate(const QString &text);

// Bytes read as Windows-1252, which is what browsers read a text labelled ISO-8859-1 as
// (0x80 is the euro sign, 0x82 a low quote); its five unused bytes stay C1 controls.
QString fromWindows1252(QByteArrayView bytes);

// The text with each control character written as %XX (a newline is %0A).
QString visible(const QString &text);

} // namespace RemoteName
