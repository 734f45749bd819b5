#pragma once

#include <QByteArrayView>

// Whether a response is a page to list or a file to copy, by its Content-Type.
namespace PageType {

// True for HTML and XHTML, and for a response that names no type (a page is what a site
// request has always been taken for). Parameters and letter case do not matter.
bool isPage(QByteArrayView contentType);

} // namespace PageType
