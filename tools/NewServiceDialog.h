#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

// "New Service": asks for the name and port of a service to add to the catalogue. OK does
// nothing while the name is empty; after OK the caller takes GetName() and GetPort().
class CNewServiceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_PORT = 250;
    static constexpr qint64 MAX_PORT = 2147483647;

    explicit CNewServiceDialog(QWidget *parent = nullptr);

    std::string GetName() const { return m_strName; }
    int GetPort() const { return m_nPort; }

public slots:
    void accept() override;

private:
    QLineEdit *m_pNameEdit = nullptr;
    QLineEdit *m_pPortEdit = nullptr;
    std::string m_strName;
    int m_nPort = DEFAULT_PORT;
};
