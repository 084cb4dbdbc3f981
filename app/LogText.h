#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <cstdint>
#include <vector>

// The log window's text: coloured lines, the oldest dropped beyond a line limit. Lines that
// arrive within one turn of the event loop (a poll round's batch of results) are written in one
// edit with one scroll, on the next turn or as soon as anyone reads the text. A plain-text
// document lays out only what it shows, so a long log costs no more than a short one. Lives on
// the user-interface thread.
class CLogText : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Keeps at most maxLines lines: a text that ends in a line break counts its empty last line
    // among them, as the control's line count does.
    explicit CLogText(int maxLines, QWidget *parent = nullptr);

    // Text brings its own line break ("\r\n", "\r" or "\n"). Colour is 0x00BBGGRR.
    void AppendLine(const QString &text, uint32_t crColor);
    // Writes the lines still waiting; every reader of the text calls it first.
    void Flush();
    // Empties the text and whatever was waiting.
    void ClearText();
    int GetPendingCount() const { return int(m_pending.size()); }

    static QColor ColorFromRef(uint32_t crColor);

private:
    struct CPendingLine
    {
        QString text;
        uint32_t crColor;
    };
    // Beyond this many waiting lines the batch is written at once, so a caller that never
    // lets the event loop run still sees a bounded buffer.
    static constexpr int MAX_PENDING_LINES = 2000;

    std::vector<CPendingLine> m_pending;
    bool m_bFlushQueued = false;
};
