#pragma once

#include "tests/common/TestPrompts.h"
#include "tools/ToolDialog.h"

#include <QList>
#include <QPushButton>
#include <QTest>

// Checks every network tool dialog passes the same way. A failed check returns from the
// helper only; the test function calls it last.
namespace ToolDialogChecks {

// The Help button and F1 each ask the help program for the dialog's topic once.
inline void CheckHelpTopic(CToolDialog &dialog, int topic)
{
    CTestPrompts prompts;
    dialog.m_pPrompts = &prompts;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QPushButton *>("help"), Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_F1);
    dialog.m_pPrompts = nullptr;
    QCOMPARE(prompts.HelpTopics(), (QList<int>{topic, topic}));
}

} // namespace ToolDialogChecks
