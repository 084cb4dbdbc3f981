#pragma once

#include "platform/SpeechEngine.h"

#include <atomic>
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
// which speaks the queued texts one after the other, so no call here waits for a text to be
// spoken (only SelectVoice waits, for the new voice to load).
// Without an engine (not installed, no voice, no sound device) a notification beeps through
// the beep callback instead.

constexpr int SPEECH_MAX_VOICES = 100;
// Texts waiting beyond this many are dropped: a storm of notifications would otherwise be
// read out for hours. The log window still shows every one of them.
constexpr int SPEECH_MAX_QUEUED = 64;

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

    // Called instead of speaking a notification when there is no engine, or when the sound
    // device could not be opened for it. The application sets it to the system beep. It runs
    // on the thread that called Speak when there is no engine, and on the speech thread when
    // the device fails, so it must reach the user-interface thread by itself (a queued
    // QMetaObject::invokeMethod(qApp, ...) does) and must not call SelectVoice or ExitSpeech,
    // which wait for the speech thread. Set it before InitSpeech.
    void SetBeepCallback(std::function<void()> beep);

    // 1 when the engine and its voice data are present (marks the engine installed), else 0.
    int InstallSpeechEngine();
    // Fills the voice table (at most SPEECH_MAX_VOICES, engine order), selects the saved
    // "VOICE" by exact name or else the first voice, loads it and starts the speech thread.
    // 1 when a voice is loaded, 0 when speech stays unavailable. Again while speech runs, it
    // changes nothing.
    int InitSpeech();
    // Makes entry nIndex of the voice table the selected voice and loads it; speed and pitch
    // go back to the voice's defaults. A text being spoken is cut short and spoken again in
    // the new voice; the call waits until the voice is loaded (a short while: show the wait
    // cursor). -1 releases the engine: texts waiting are dropped, the one being spoken stops,
    // and Speak beeps until a voice is selected again.
    // 1 on success, 0 for an index outside the table, before InitSpeech, or when the voice
    // cannot be loaded (then there is no engine).
    int SelectVoice(int nIndex);
    // Selects the table entry with exactly that name; 0 when there is none.
    int SelectVoice(const std::string &strName);
    // Queues the text and returns at once; texts are spoken one after the other in the order
    // given. Beeps instead when there is no engine.
    void Speak(const std::string &strText);
    // The options' Test button: like Speak but silent without an engine. 1 when queued.
    int SpeakTest(const std::string &strText);
    // Saves the selected voice's name as "VOICE" when the table is not empty, stops the
    // speech thread (texts not yet spoken are dropped, the one being spoken is cut short) and
    // releases the engine.
    void ExitSpeech();

    bool IsInstalled() const;
    // A voice is loaded: speed, pitch and Test apply (the options' trackbars are enabled).
    bool HasEngine() const;
    // A voice is loaded and the last text found a sound device.
    bool IsAvailable() const;

    // Filled by InitSpeech and unchanged afterwards.
    const std::vector<CVoiceEntry> &GetVoices() const { return m_arrVoices; }
    int GetVoiceCount() const { return static_cast<int>(m_arrVoices.size()); }
    // -1 when the table is empty.
    int GetSelectedVoice() const;
    std::string GetSelectedVoiceName() const;

    // Speed in words a minute (SPEECH_RATE_MIN..MAX) and base pitch (SPEECH_PITCH_MIN..MAX).
    // Set clamps to the range, like the engine, taking the value as unsigned (0xFFFFFFFF, or
    // any negative int, asks for the largest), and applies from the next text on; Get
    // answers the value in effect. Set returns 0 and changes nothing without an engine.
    int GetSpeed() const;
    int SetSpeed(int nSpeed);
    void GetSpeedRange(int &nMin, int &nMax) const;
    int GetPitch() const;
    int SetPitch(int nPitch);
    void GetPitchRange(int &nMin, int &nMax) const;

    // Waits up to msTimeout for the queue to run empty and the current text to end.
    bool WaitUntilIdle(int msTimeout);

private:
    struct CQueuedText
    {
        std::string m_strText;
        bool m_bBeepOnFailure;
    };

    int Queue(const std::string &strText, bool bBeepOnFailure);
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
    std::deque<CQueuedText> m_queTexts;
    bool m_bInstalled = false;
    bool m_bEngine = false;       // a voice is loaded
    bool m_bDeviceFailed = false; // the last text found no sound device
    bool m_bStop = false;
    bool m_bBusy = false; // the speech thread is speaking a text
    bool m_bVoiceDirty = false;
    bool m_bVoiceResult = false; // what the speech thread's last voice change came to
    bool m_bParamsDirty = false;
    int m_nSelected = -1;
    int m_nSpeed = 0;
    int m_nPitch = 0;
    // Asked by the engine while it speaks: drop the rest of the current text.
    std::atomic<bool> m_bAbort = false;
    std::thread m_thread;
};
