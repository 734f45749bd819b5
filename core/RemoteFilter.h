#pragma once

#include <QString>

#include <optional>

// The remote filter as the list applies it to the links of a page, for the places that
// choose among entries the list did not scan themselves (URLs given one by one): "*.zip"
// and "zip" take every link whose key holds "zip", "*", "*.*", "." and an empty filter
// take all, and "*." takes none.
namespace RemoteFilter {

// The text a key must hold: empty for all, nullopt for none.
std::optional<QString> word(const QString &filter);

// Whether the filter takes the entry of that key (letter case aside).
bool accepts(const QString &filter, const QString &key);

} // namespace RemoteFilter
