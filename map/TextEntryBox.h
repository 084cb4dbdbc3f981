#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QLineEdit;

// The small borderless box that opens where the user clicks to place a new text: one edit
// field that fills it and grows to the right while the user types. Enter or a click outside
// the box confirms, Escape cancels. Lives on the user-interface thread.
class CTextEntryBox : public QDialog
{
    Q_OBJECT

public:
    explicit CTextEntryBox(QWidget *parent = nullptr);

    // Runs the box modally at (m_nPosX, m_nPosY) with m_nWidth by m_nHeight; returns 1 when
    // confirmed (m_strText and m_rcResult filled), 2 when cancelled.
    int DoModal();

    QLineEdit *Edit() const { return m_pEdit; }

    QString m_strText;
    int m_nPosX = 20; // screen coordinates
    int m_nPosY = 20;
    QRect m_rcResult; // the edit field on screen, set on OK
    int m_nWidth = 80;
    int m_nHeight = 18;
    int m_bCreated = 0;

    // A press outside the box confirms it this long after the press, so the press itself is
    // done before the box goes away.
    static constexpr int CONFIRM_DELAY_MS = 10;
    // The box grows once its text comes this close to its right edge.
    static constexpr int GROW_MARGIN = 5;
    // Room beside the text for the edit field's own margins and its cursor.
    static constexpr int TEXT_FIT_MARGIN = 6;

public slots:
    void OnOK();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void GrowToText();

    QLineEdit *m_pEdit = nullptr;
    bool m_bConfirmPending = false;
};
