#pragma once

#include <QString>
#include <QtGlobal>

class RemoteEntryModel;
class ParserView;

// Page parsing: the accuracy setting, the URL and link text helpers, link extraction
// and page processing.
class clsParser final
{
public:
    clsParser() = default;

    qint16 Accuracy() const { return m_Accuracy; }
    void setAccuracy(qint16 iAccuracy) { m_Accuracy = iAccuracy; }

private:
    qint16 m_Accuracy = 0;
};
