#pragma once

#include <QString>

// Qt takes a tool tip that looks like markup for rich text and has no switch to show it
// as it stands; a text from a page ("<b>bold.bin") must be shown character for character.
namespace PlainText {

// A tool tip that shows `text` exactly: its characters escaped into a rich text that
// keeps every blank, with control characters written as %XX. Empty for an empty text.
QString toolTip(const QString &text);

} // namespace PlainText
