#include "app/LogText.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

CLogText::CLogText(int maxLines, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // The document drops its first blocks itself once it holds more than this.
    setMaximumBlockCount(maxLines + 1);
}

QColor CLogText::ColorFromRef(uint32_t crColor)
{
    return QColor(int(crColor & 0xFF), int((crColor >> 8) & 0xFF), int((crColor >> 16) & 0xFF));
}

void CLogText::AppendLine(const QString &text, uint32_t crColor)
{
    m_pending.push_back({text, crColor});
    if (int(m_pending.size()) >= MAX_PENDING_LINES) {
        Flush();
        return;
    }
    if (!m_bFlushQueued) {
        m_bFlushQueued = true;
        QTimer::singleShot(0, this, [this] { Flush(); });
    }
}

void CLogText::Flush()
{
    m_bFlushQueued = false;
    if (m_pending.empty())
        return;
    std::vector<CPendingLine> lines;
    lines.swap(m_pending);

    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    QTextCharFormat format;
    uint32_t current = lines.front().crColor;
    format.setForeground(ColorFromRef(current));
    QString run;
    // Lines of one colour go in as one run; the document splits them into blocks.
    auto writeRun = [&] {
        if (run.isEmpty())
            return;
        end.insertText(run, format);
        run.clear();
    };
    for (const CPendingLine &line : lines) {
        if (line.crColor != current) {
            writeRun();
            current = line.crColor;
            format.setForeground(ColorFromRef(current));
        }
        // Senders end their lines with "\r\n"; one break makes one line here.
        QString text = line.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        run += text;
    }
    writeRun();
    end.endEditBlock();
    // What is typed or pasted after the lines is in the default colour again.
    setCurrentCharFormat(QTextCharFormat());

    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CLogText::ClearText()
{
    m_pending.clear();
    clear();
    setCurrentCharFormat(QTextCharFormat());
}
