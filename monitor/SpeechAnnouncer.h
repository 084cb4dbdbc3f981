#pragma once

#include "platform/SpeechEngine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Reads notification texts aloud. Owned by the application object and called from the
// user-interface thread; the engine itself lives on a speech thread of the announcer's own,
// which speaks the queued texts one after the other, so no call here waits for speech.
// Without an engine (not installed, no voice, no sound device) a notification beeps through
// the beep callback instead.

constexpr int SPEECH_MAX_VOICES = 100;

// Registry place of the saved voice name.
inline constexpr const char *SPEECH_SETTINGS_KEY = "Software\\Korrimat\\Kastrel\\Settings";
inline constexpr const char *SPEECH_VOICE_VALUE = "VOICE";

// One entry of the voice table.
struct CVoiceEntry
{
    std::string m_strModeId;   // the engine's identifier of the voice
    std::string m_strModeName; // the name shown and saved as "VOICE"
};

class CSpeechAnnouncer
{
public:
    // Without an engine the announcer uses espeak-ng playing on the default sound device.
    explicit CSpeechAnnouncer(std::unique_ptr<Platform::ISpeechEngine> engine = {});
    // Stops the speech thread, dropping texts not yet spoken; saves nothing.
    ~CSpeechAnnouncer();

    CSpeechAnnouncer(const CSpeechAnnouncer &) = delete;
    CSpeechAnnouncer &operator=(const CSpeechAnnouncer &) = delete;

    // Called instead of speaking when there is no engine. The application sets it to the
    // system beep. It runs on the thread that called Speak, except when the sound device
    // fails while a text is spoken: then it runs on the speech thread, so it must post to
    // the user-interface thread itself (QMetaObject::invokeMethod(qApp, ...) does).
    void SetBeepCallback(std::function<void()> beep);

    // 1 when the engine and its data are present (marks the engine installed), else 0.
    int InstallSpeechEngine();
    // Fills the voice table (at most SPEECH_MAX_VOICES, engine order), selects the saved
    // "VOICE" by exact name or else the first voice, and starts the speech thread.
    // 1 when a voice is selected, 0 when speech stays unavailable.
    int InitSpeech();
    // Makes entry nIndex of the voice table the selected voice and loads it (speed and pitch
    // go back to the voice's defaults); -1 releases the engine. 1 on success, 0 for an index
    // outside the table or when there is no engine.
    int SelectVoice(int nIndex);
    // Selects the table entry with exactly that name; 0 when there is none.
    int SelectVoice(const std::string &strName);
    // Queues the text and returns at once; beeps when there is no engine.
    void Speak(const std::string &strText);
    // The options' Test button: like Speak but silent without an engine. 1 when queued.
    int SpeakTest(const std::string &strText);
    // Saves the selected voice's name as "VOICE" when the table is not empty, stops the
    // speech thread (texts not yet spoken are dropped) and releases the engine.
    void ExitSpeech();

    // True while a voice is loaded and texts are spoken rather than beeped.
    bool IsAvailable() const;
    bool IsInstalled() const;

    const std::vector<CVoiceEntry> &GetVoices() const { return m_arrVoices; }
    int GetVoiceCount() const { return static_cast<int>(m_arrVoices.size()); }
    // -1 when the table is empty.
    int GetSelectedVoice() const;
    std::string GetSelectedVoiceName() const;

    // Speed in words a minute and base pitch. Set clamps to the range and applies to the
    // next text spoken; Get answers the value in effect. 0 from Set when there is no engine.
    int GetSpeed() const;
    int SetSpeed(int nSpeed);
    void GetSpeedRange(int &nMin, int &nMax) const;
    int GetPitch() const;
    int SetPitch(int nPitch);
    void GetPitchRange(int &nMin, int &nMax) const;

    // Waits up to msTimeout for the queue to run empty and the current text to end.
    bool WaitUntilIdle(int msTimeout);

private:
    void Run();
    void Beep();
    void StopThread();

    std::unique_ptr<Platform::ISpeechEngine> m_pEngine;
    std::vector<CVoiceEntry> m_arrVoices; // written only before the speech thread starts
    std::function<void()> m_fnBeep;

    // Guards everything below; never held while the engine speaks or the beep runs.
    mutable std::mutex m_lock;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvIdle;
    std::deque<std::string> m_queTexts;
    bool m_bInstalled = false;
    bool m_bEngine = false; // a voice is loaded and the device works
    bool m_bStop = false;
    bool m_bBusy = false; // the speech thread is speaking a text
    bool m_bVoiceDirty = false;
    bool m_bParamsDirty = false;
    int m_nSelected = -1;
    int m_nSpeed = 0;
    int m_nPitch = 0;
    int m_nDefaultSpeed = 0;
    int m_nDefaultPitch = 0;
    std::thread m_thread;
};
