#pragma once

#include <QLabel>
#include <QTreeWidget>

// What the log window's Current Status, History and Statistics tabs show until the history
// views take their places: a list that says so while it has no rows, and a panel that says so.
// Lives on the user-interface thread.

// The line an empty pane shows.
constexpr const char *EMPTY_PANE_TEXT = "There is nothing to show.";

class CEmptyAwareList : public QTreeWidget
{
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class CEmptyPanel : public QLabel
{
    Q_OBJECT
public:
    explicit CEmptyPanel(QWidget *parent = nullptr);
};
