#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <string>

class QWidget;

// Help topics of the device settings: the General and Service pages, and the SNMP page with
// its settings dialog.
constexpr int DEVICE_SHEET_HELP_TOPIC = 3;
constexpr int SNMP_SETTINGS_HELP_TOPIC = 4;

// What the device settings dialogs need from the program around them. Every member may be
// unset: help is then disabled, the prompts are the platform's or this library's own dialogs.
// Tests answer them without windows.
struct CDeviceSheetHooks
{
    std::function<void(int topic)> fnHelp;
    // The "E-mail Address" dialog, run when a Send Mail box becomes checked while the mail
    // server setting still holds its default; it stores the settings on OK.
    std::function<void(QWidget *parent)> fnMailAddressDialog;
    // The one-line prompt: true with answer filled after OK. Unset: the "Input" dialog.
    std::function<bool(QWidget *parent, const QString &prompt, QString &answer)> fnAskText;
    // "New Service": true with name and port after OK. Unset: the New Service dialog.
    std::function<bool(QWidget *parent, std::string &name, int &port)> fnNewService;
    // The colour dialog; an invalid colour means cancelled. Unset: the platform's.
    std::function<QColor(QWidget *parent, const QColor &initial)> fnChooseColor;
    // A message box with an empty caption. Unset: the platform's.
    std::function<void(QWidget *parent, const QString &text)> fnMessage;
};

// Runs the mail settings prompt when the stored mail server still reads its default.
void RunMailPrompt(const CDeviceSheetHooks &hooks, QWidget *parent);
