#pragma once

#include "platform/Prompts.h"

#include <functional>

// The prompts as the user sees them: Qt's message boxes, colour and font dialogs, the "Input"
// dialog, and the help program the owner hands in. Lives on the user-interface thread.
class CDialogPrompts : public IPrompts
{
public:
    // help: starts the help program with a topic; unset: no help.
    explicit CDialogPrompts(std::function<void(int topic)> help = {});

    void ShowMessage(QWidget *parent, const QString &title, const QString &text,
                     MessageKind kind) override;
    QuestionAnswer AskQuestion(QWidget *parent, const QString &title, const QString &text,
                               QuestionButtons buttons, QuestionAnswer preset) override;
    bool HasHelp() const override;
    void ShowHelp(int topic) override;
    bool ChooseColour(QWidget *parent, const QString &title, QColor &colour) override;
    bool ChooseFont(QWidget *parent, QFont &font, QColor &colour) override;
    bool AskText(QWidget *parent, const QString &prompt, QString &answer) override;

private:
    std::function<void(int topic)> m_fnHelp;
};

// prompts, or the dialogs without help when the owner handed in none.
IPrompts &PromptsOrDialogs(IPrompts *prompts);
