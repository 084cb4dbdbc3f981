#pragma once

#include "app/MainFrame.h"
#include "history/KastrelDoc.h"
#include "map/ChildFrame.h"
#include "map/KastrelServices.h"
#include "map/KastrelView.h"
#include "tests/common/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>

#include <memory>

// The screenshot programs' main frame with one new map maximised in it: the history
// template copied into a program folder of their own, closing never asks to save.
struct CShotMap
{
    QTemporaryDir program;
    CTestPrompts prompts;
    CKastrelServices services;
    CMainFrame frame;
    CKastrelView *view = nullptr;

    CShotMap(const QString &title, int width, int height)
    {
        QDir(program.path()).mkpath(QStringLiteral("data"));
        QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), program.filePath("data/Sklarin.mdb"));
        services.pPrompts = &prompts;
        frame.resize(width, height);
        frame.move(0, 0);
        frame.show();
        auto document = std::make_unique<CKastrelDoc>(program.path().toStdString() + '/');
        document->OnNewDocument(title.toStdString());
        view = new CKastrelView(std::move(document), &frame, services);
        view->SetTitle(title);
        auto *child = new CChildFrame;
        child->SetView(view);
        frame.GetMdiArea()->addSubWindow(child);
        child->showMaximized();
        frame.GetMdiArea()->setActiveSubWindow(child);
    }
};
