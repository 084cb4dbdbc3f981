#pragma once

#include "platform/Prompts.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The prompts of a test: every prompt is recorded, and each one is answered by the next
// answer the test queued. A prompt with no answer queued is answered No or cancelled, so a
// test that forgets one neither saves nor replaces anything. No window is ever shown.
class CTestPrompts : public IPrompts
{
public:
    enum class Kind { Message, Question, Help, Colour, Font, Text };

    // One prompt as the window put it: for colour, font and text what it offered.
    struct CPrompt
    {
        Kind kind = Kind::Message;
        QWidget *parent = nullptr;
        QString title;
        QString text; // the message, question or text prompt
        MessageKind messageKind = MessageKind::Plain;
        QuestionButtons buttons = QuestionButtons::YesNo;
        QuestionAnswer preset = QuestionAnswer::Yes;
        int topic = 0;
        QColor colour;
        QFont font;
        QString answer; // the text prompt's initial answer
    };

    // The answer of the next prompt: accepted (with the values) or cancelled.
    struct CAnswer
    {
        bool accept = true;
        QuestionAnswer answer = QuestionAnswer::Yes;
        QColor colour;
        bool keepColour = true; // a font answer that leaves the colour as offered
        QFont font;
        bool keepFont = true;
        QString text;
    };

    void QueueQuestion(QuestionAnswer answer);
    void QueueColour(const QColor &colour);
    void QueueFont(const QFont &font);
    void QueueFont(const QFont &font, const QColor &colour);
    void QueueText(const QString &text);
    // The next colour, font or text prompt is cancelled.
    void QueueCancel();
    // Several prompts answered the same way: the queue as it stands runs out first.
    void QueueAnswer(const CAnswer &answer) { m_answers.push_back(answer); }

    // What was prompted.
    std::vector<CPrompt> Prompts(Kind kind) const;
    // The texts of the messages (of one kind, or every kind) and of the questions.
    QStringList Messages() const;
    QStringList Messages(MessageKind kind) const;
    QStringList Questions() const;
    QList<int> HelpTopics() const;
    void Clear() { m_prompts.clear(); }

    // Messages that wait are not expected: each one is also logged as a warning.
    bool m_bWarnOnMessage = false;
    // Whether the program has a help program; true unless a test says otherwise.
    bool m_bHasHelp = true;
    // Answer to a question nothing was queued for.
    QuestionAnswer m_eUnqueuedAnswer = QuestionAnswer::No;
    // Answer to a text prompt nothing was queued for; unset: cancelled.
    std::optional<QString> m_unqueuedText;
    std::vector<CPrompt> m_prompts;
    std::deque<CAnswer> m_answers;

    void ShowMessage(QWidget *parent, const QString &title, const QString &text,
                     MessageKind kind) override;
    QuestionAnswer AskQuestion(QWidget *parent, const QString &title, const QString &text,
                               QuestionButtons buttons, QuestionAnswer preset) override;
    bool HasHelp() const override { return m_bHasHelp; }
    void ShowHelp(int topic) override;
    bool ChooseColour(QWidget *parent, const QString &title, QColor &colour) override;
    bool ChooseFont(QWidget *parent, QFont &font, QColor &colour) override;
    bool AskText(QWidget *parent, const QString &prompt, QString &answer) override;

private:
    // The next queued answer, or a cancel when none is queued.
    CAnswer TakeAnswer();
    QStringList Texts(const std::function<bool(const CPrompt &)> &which) const;
};
