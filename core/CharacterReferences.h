#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>

// Character references in an HTML attribute value ("&amp;", "&#38;", "&#x2F;", "&quot;"),
// decoded as a browser decodes them before it reads the value as a link:
//
//     "x&#38;y.bin"      -> "x&y.bin"
//     "a&amp;b&lt;c"     -> "a&b<c"
//     "dot&#46;bin"      -> "dot.bin"
//     "?a=1&copy=2"      -> "?a=1&copy=2" (an old name without ";" before "=" stays text)
//     "&#0;" "&#xD800;"  -> U+FFFD; "&#x80;" -> U+20AC (the Windows-1252 reading)
namespace CharacterReferences {

// The value with every character reference decoded; text that is no reference stays.
QString decodedAttribute(QStringView value);

// The table of named references (CharacterReferenceTable.cpp), sorted by name.
struct NamedReference {
    const char *name; // as written after "&", with its ";" where it has one
    char32_t first;
    char32_t second; // 0 for a name that stands for one character
};
extern const NamedReference kNamedReferences[];
extern const std::size_t kNamedReferenceCount;

} // namespace CharacterReferences
