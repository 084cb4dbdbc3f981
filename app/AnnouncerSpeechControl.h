/*
 * Adapts a speech announcer to the interface the options dialog works with, so the dialog needs no
 * knowledge of the announcer's class.
 */
#pragma once

#include "app/SpeechControl.h"

class CSpeechAnnouncer;

// The options dialog's view of the program's speech announcer.
class CAnnouncerSpeechControl : public ISpeechControl
{
public:
    explicit CAnnouncerSpeechControl(CSpeechAnnouncer &announcer);

    int GetVoiceCount() const override;
    std::string GetVoiceName(int index) const override;
    int GetSelectedVoice() const override;
    int SelectVoice(int index) override;
    bool HasEngine() const override;
    int GetSpeed() const override;
    void SetSpeed(int speed) override;
    int GetPitch() const override;
    void SetPitch(int pitch) override;
    void SpeakTest(const std::string &text) override;

private:
    // Held by reference and not owned: the announcer must outlive this object.
    CSpeechAnnouncer &m_announcer;
};
