#pragma once

class QColor;
class QFont;
class QString;
class QWidget;

// What a message box shows and whether it waits.
enum class MessageKind {
    Plain,       // no icon, waits for OK
    Information, // waits for OK
    Warning,     // waits for OK
    // A warning that must not wait for the user (monitoring goes on meanwhile): at most one
    // per parent window, a later notice changes its text.
    Notice,
    // Changes the text of the parent's open notice; opens none.
    NoticeUpdate,
};

// The buttons of a question, and its answer.
enum class QuestionButtons { YesNo, YesNoCancel };
enum class QuestionAnswer { Yes, No, Cancel };

// Every prompt the windows put to the user: messages, questions, the help program, the colour,
// font and one-line text dialogs. One service per program, handed to the windows that prompt;
// tests hand in a double that records each prompt and answers it. Lives on the user-interface
// thread. The colour, font and text dialogs return false when cancelled and leave their
// in-out values as they were.
class IPrompts
{
public:
    virtual ~IPrompts() = default;

    virtual void ShowMessage(QWidget *parent, const QString &title, const QString &text,
                             MessageKind kind) = 0;
    // preset: the answer of the default button.
    virtual QuestionAnswer AskQuestion(QWidget *parent, const QString &title, const QString &text,
                                       QuestionButtons buttons, QuestionAnswer preset) = 0;
    // Whether a help program is there: help buttons and commands are disabled without one.
    virtual bool HasHelp() const = 0;
    virtual void ShowHelp(int topic) = 0;
    virtual bool ChooseColour(QWidget *parent, const QString &title, QColor &colour) = 0;
    virtual bool ChooseFont(QWidget *parent, QFont &font, QColor &colour) = 0;
    // The one-line "Input" prompt; answer is the initial text in and the typed text out.
    virtual bool AskText(QWidget *parent, const QString &prompt, QString &answer) = 0;
};
