/*
 * Stands in for the user: a prompt is recorded in m_prompts, and those that need a reply take the
 * front entry of m_answers. Questions, colours, fonts and texts share that one queue, so a test
 * must queue answers in the order the prompts will appear. Messages and help requests are recorded
 * without using up an entry. The query methods filter the record and leave it unchanged.
 */
#include "tests/common/TestPrompts.h"

// Only the answer field is set, so a colour or font prompt that takes this entry is accepted with
// its offered values unchanged.
void CTestPrompts::QueueQuestion(QuestionAnswer answer)
{
    CAnswer next;
    next.answer = answer;
    m_answers.push_back(next);
}

void CTestPrompts::QueueColour(const QColor &colour)
{
    CAnswer next;
    next.colour = colour;
    // Without this ChooseColour() would accept the prompt but leave the caller's colour as it was.
    next.keepColour = false;
    m_answers.push_back(next);
}

// keepColour stays true, so ChooseFont() changes the font and leaves the caller's colour alone.
void CTestPrompts::QueueFont(const QFont &font)
{
    CAnswer next;
    next.font = font;
    next.keepFont = false;
    m_answers.push_back(next);
}

void CTestPrompts::QueueFont(const QFont &font, const QColor &colour)
{
    CAnswer next;
    next.font = font;
    next.keepFont = false;
    next.colour = colour;
    next.keepColour = false;
    m_answers.push_back(next);
}

void CTestPrompts::QueueText(const QString &text)
{
    CAnswer next;
    next.text = text;
    m_answers.push_back(next);
}

void CTestPrompts::QueueCancel()
{
    CAnswer next;
    next.accept = false;
    // AskQuestion() looks only at answer, the other prompts only at accept; setting both makes the
    // entry cancel whichever kind comes next.
    next.answer = QuestionAnswer::Cancel;
    m_answers.push_back(next);
}

std::vector<CTestPrompts::CPrompt> CTestPrompts::Prompts(Kind kind) const
{
    std::vector<CPrompt> found;
    for (const CPrompt &prompt : m_prompts) {
        if (prompt.kind == kind)
            found.push_back(prompt);
    }
    return found;
}

// Texts come back in the order the prompts appeared, since m_prompts is only appended to between
// clears.
QStringList CTestPrompts::Texts(const std::function<bool(const CPrompt &)> &which) const
{
    QStringList texts;
    for (const CPrompt &prompt : m_prompts) {
        if (which(prompt))
            texts << prompt.text;
    }
    return texts;
}

QStringList CTestPrompts::Messages() const
{
    return Texts([](const CPrompt &prompt) { return prompt.kind == Kind::Message; });
}

QStringList CTestPrompts::Messages(MessageKind kind) const
{
    return Texts([kind](const CPrompt &prompt) {
        return prompt.kind == Kind::Message && prompt.messageKind == kind;
    });
}

QStringList CTestPrompts::Questions() const
{
    return Texts([](const CPrompt &prompt) { return prompt.kind == Kind::Question; });
}

QList<int> CTestPrompts::HelpTopics() const
{
    QList<int> topics;
    for (const CPrompt &prompt : m_prompts) {
        if (prompt.kind == Kind::Help)
            topics << prompt.topic;
    }
    return topics;
}

CTestPrompts::CAnswer CTestPrompts::TakeAnswer()
{
    // An empty queue yields a made-up entry: accept false cancels a colour, font or text prompt,
    // while a question gets m_eUnqueuedAnswer. Nothing is stored, so the next prompt is treated
    // the same way.
    if (m_answers.empty()) {
        CAnswer none;
        none.accept = false;
        none.answer = m_eUnqueuedAnswer;
        return none;
    }
    CAnswer next = m_answers.front();
    m_answers.pop_front();
    return next;
}

void CTestPrompts::ShowMessage(QWidget *parent, const QString &title, const QString &text,
                               MessageKind kind)
{
    CPrompt prompt;
    prompt.kind = Kind::Message;
    prompt.parent = parent;
    prompt.title = title;
    prompt.text = text;
    prompt.messageKind = kind;
    m_prompts.push_back(prompt);
    // The two notice kinds are exempt from the warning, though they are recorded like the others.
    if (m_bWarnOnMessage && kind != MessageKind::Notice && kind != MessageKind::NoticeUpdate)
        qWarning("unexpected message: %s", qPrintable(text));
}

QuestionAnswer CTestPrompts::AskQuestion(QWidget *parent, const QString &title, const QString &text,
                                         QuestionButtons buttons, QuestionAnswer preset)
{
    CPrompt prompt;
    prompt.kind = Kind::Question;
    prompt.parent = parent;
    prompt.title = title;
    prompt.text = text;
    prompt.buttons = buttons;
    prompt.preset = preset;
    // Recorded before the answer is taken, so a question nobody queued for still shows up in
    // Questions().
    m_prompts.push_back(prompt);
    const QuestionAnswer answer = TakeAnswer().answer;
    // A box without Cancel has no Cancel to answer with.
    if (answer == QuestionAnswer::Cancel && buttons == QuestionButtons::YesNo)
        return QuestionAnswer::No;
    return answer;
}

void CTestPrompts::ShowHelp(int topic)
{
    // A program without a help program starts none.
    if (!m_bHasHelp)
        return;
    CPrompt prompt;
    prompt.kind = Kind::Help;
    prompt.topic = topic;
    m_prompts.push_back(prompt);
}

bool CTestPrompts::ChooseColour(QWidget *parent, const QString &title, QColor &colour)
{
    CPrompt prompt;
    prompt.kind = Kind::Colour;
    prompt.parent = parent;
    prompt.title = title;
    // Copied before the answer overwrites the reference, so the record holds the colour offered,
    // not the one chosen.
    prompt.colour = colour;
    m_prompts.push_back(prompt);
    const CAnswer answer = TakeAnswer();
    if (!answer.accept)
        return false;
    if (!answer.keepColour)
        colour = answer.colour;
    return true;
}

bool CTestPrompts::ChooseFont(QWidget *parent, QFont &font, QColor &colour)
{
    CPrompt prompt;
    prompt.kind = Kind::Font;
    prompt.parent = parent;
    prompt.font = font;
    prompt.colour = colour;
    m_prompts.push_back(prompt);
    const CAnswer answer = TakeAnswer();
    // On cancel both references keep the caller's values; on accept, font and colour are replaced
    // independently of each other.
    if (!answer.accept)
        return false;
    if (!answer.keepFont)
        font = answer.font;
    if (!answer.keepColour)
        colour = answer.colour;
    return true;
}

bool CTestPrompts::AskText(QWidget *parent, const QString &prompt, QString &answer)
{
    CPrompt asked;
    asked.kind = Kind::Text;
    asked.parent = parent;
    asked.text = prompt;
    asked.answer = answer;
    m_prompts.push_back(asked);
    // The fallback text applies only when the whole queue is empty; an entry queued for another
    // kind of prompt is taken first.
    if (m_answers.empty() && m_unqueuedText) {
        answer = *m_unqueuedText;
        return true;
    }
    const CAnswer next = TakeAnswer();
    if (!next.accept)
        return false;
    // An accepted entry without text, such as one from QueueQuestion(), replaces the initial
    // answer with an empty string.
    answer = next.text;
    return true;
}
