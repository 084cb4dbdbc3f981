#pragma once

#include "history/KastrelDoc.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// The including test defines HISTORY_TEMPLATE_PATH, the built history template.
#ifndef HISTORY_TEMPLATE_PATH
#error "HISTORY_TEMPLATE_PATH names the history template"
#endif

// A map document "map.ksm" in dir, which is also its program folder: the template is copied
// there, and the map's history database made from it.
inline std::unique_ptr<CKastrelDoc> OpenTestMapDocument(const QTemporaryDir &dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), dir.filePath("data/Sklarin.mdb"));
    auto document = std::make_unique<CKastrelDoc>(dir.path().toStdString() + '/');
    document->OnOpenDocument(dir.filePath(QStringLiteral("map.ksm")).toStdString());
    return document;
}
