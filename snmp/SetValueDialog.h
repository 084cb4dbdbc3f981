#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

// Shows one instance's identifier and value; for a writable object the value can be edited.
class CSetValueDialog : public QDialog
{
    Q_OBJECT
public:
    CSetValueDialog(QWidget *parent, const QString &caption, const QString &objId,
                    const QString &value, int bReadOnly, std::function<void()> fnHelp);

    QString GetValue() const;
    // 1 when the value was edited.
    int IsChanged() const { return m_bChanged; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *m_pObjID;
    QPlainTextEdit *m_pValue;
    int m_bChanged = 0;
    std::function<void()> m_fnHelp;
};
