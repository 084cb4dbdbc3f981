/*
 * Forwards the calls of the speech options interface to one announcer. No state is kept here, so a
 * changed voice, speed or pitch is read back from the announcer itself.
 */
#include "app/AnnouncerSpeechControl.h"

#include "monitor/SpeechAnnouncer.h"

CAnnouncerSpeechControl::CAnnouncerSpeechControl(CSpeechAnnouncer &announcer)
    : m_announcer(announcer)
{}

int CAnnouncerSpeechControl::GetVoiceCount() const
{
    return m_announcer.GetVoiceCount();
}

std::string CAnnouncerSpeechControl::GetVoiceName(int index) const
{
    const auto &voices = m_announcer.GetVoices();
    // An index outside the table gives an empty name: with two voices, 0 and 1 pass, while -1 and
    // 2 do not. The negative test comes before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= static_cast<int>(voices.size()))
        return std::string();
    return voices[static_cast<std::size_t>(index)].m_strModeName;
}

int CAnnouncerSpeechControl::GetSelectedVoice() const
{
    return m_announcer.GetSelectedVoice();
}

int CAnnouncerSpeechControl::SelectVoice(int index)
{
    return m_announcer.SelectVoice(index);
}

bool CAnnouncerSpeechControl::HasEngine() const
{
    return m_announcer.HasEngine();
}

int CAnnouncerSpeechControl::GetSpeed() const
{
    return m_announcer.GetSpeed();
}

void CAnnouncerSpeechControl::SetSpeed(int speed)
{
    m_announcer.SetSpeed(speed);
}

int CAnnouncerSpeechControl::GetPitch() const
{
    return m_announcer.GetPitch();
}

void CAnnouncerSpeechControl::SetPitch(int pitch)
{
    m_announcer.SetPitch(pitch);
}

void CAnnouncerSpeechControl::SpeakTest(const std::string &text)
{
    m_announcer.SpeakTest(text);
}
