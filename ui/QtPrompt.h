#pragma once

#include "core/Prompt.h"

class QWidget;

// The prompt of the running program: Qt message boxes, input boxes and file dialogs.
class QtPrompt final : public Prompt
{
public:
    Answer message(const QString &text, Buttons buttons, Icon icon, const QString &title) override;
    std::optional<QString> input(const QString &promptText, const QString &title,
                                 const QString &defaultText) override;
    QString openFile(const QString &title, const QString &startPath, bool mayNotExist) override;
    std::optional<Login> login(const QString &text, const QString &title,
                               const QString &user) override;
};
