/*
 * Speaks queued texts on a thread of its own, so callers need not wait for the sound. Callers
 * leave texts, voice changes and parameter changes in shared fields under m_lock and wake Run
 * through m_cvWork; Run carries them out with the lock released and reports back through m_cvIdle.
 * While the thread lives, opening, voice loading and speaking are kept off other threads:
 * InitSpeech uses the engine before the thread starts, and ExitSpeech closes it after the join.
 * InstallSpeechEngine has to find the engine before InitSpeech will start anything.
 */
#include "monitor/SpeechAnnouncer.h"

#include "monitor/MonitorLog.h"
#include "platform/Settings.h"

#include <algorithm>
#include <chrono>

using Platform::SpeechParameter;
using Platform::SpeechStatus;

namespace {

// Speed and pitch are unsigned to the engine: asking for 0xFFFFFFFF (or any negative int)
// means "the largest", which is how the options find the upper bound.
int ClampUnsigned(int value, int low, int high)
{
    const uint32_t v = static_cast<uint32_t>(value);
    if (v < static_cast<uint32_t>(low))
        return low;
    return v > static_cast<uint32_t>(high) ? high : static_cast<int>(v);
}

} // namespace

// Takes ownership of the given engine; a null pointer selects the eSpeak one.
CSpeechAnnouncer::CSpeechAnnouncer(std::unique_ptr<Platform::ISpeechEngine> engine)
    : m_pEngine(engine ? std::move(engine) : Platform::CreateEspeakEngine())
{}

CSpeechAnnouncer::~CSpeechAnnouncer()
{
    // The thread must be gone before the engine closes, because Run calls the engine without
    // holding the lock.
    StopThread();
    m_pEngine->Close();
}

void CSpeechAnnouncer::SetBeepCallback(std::function<void()> beep)
{
    std::lock_guard lock(m_lock);
    m_fnBeep = std::move(beep);
}

int CSpeechAnnouncer::InstallSpeechEngine()
{
    const bool installed = m_pEngine->IsInstalled();
    std::lock_guard lock(m_lock);
    m_bInstalled = installed;
    return installed ? 1 : 0;
}

int CSpeechAnnouncer::InitSpeech()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_bInstalled)
            return 0;
        // A repeated call starts nothing new and only tells whether a voice is loaded.
        if (m_thread.joinable())
            return m_bEngine ? 1 : 0;
    }
    if (!m_pEngine->Open())
        return 0;

    // Until the speech thread starts, this thread alone talks to the engine.
    const std::string saved = Platform::CSettings::GetVoiceSetting();
    std::vector<Platform::SpeechVoice> voices = m_pEngine->ListVoices();
    if (voices.size() > static_cast<std::size_t>(SPEECH_MAX_VOICES))
        voices.resize(SPEECH_MAX_VOICES);
    std::vector<CVoiceEntry> table;
    // The first voice is used when no name was saved or the saved one is no longer offered. Among
    // voices with equal names the last one wins.
    int selected = 0;
    for (const Platform::SpeechVoice &voice : voices) {
        if (voice.strName == saved && !saved.empty())
            selected = static_cast<int>(table.size());
        table.push_back({voice.strIdentifier, voice.strName});
    }
    m_arrVoices = std::move(table);
    if (m_arrVoices.empty()) {
        qCWarning(lcMonitor) << "the speech engine offers no voice";
        m_pEngine->Close();
        return 0;
    }

    const CVoiceEntry &entry = m_arrVoices[selected];
    const bool loaded = m_pEngine->SetVoice({entry.m_strModeId, entry.m_strModeName, {}});
    int speed = 0, pitch = 0;
    if (loaded) {
        speed = m_pEngine->DefaultParameter(SpeechParameter::Rate);
        pitch = m_pEngine->DefaultParameter(SpeechParameter::Pitch);
        m_pEngine->SetParameter(SpeechParameter::Rate, speed);
        m_pEngine->SetParameter(SpeechParameter::Pitch, pitch);
    }

    std::lock_guard lock(m_lock);
    m_nSelected = selected;
    // The thread starts even if the voice failed to load: texts are refused then, but SelectVoice
    // can still try another voice.
    m_bEngine = loaded;
    m_nSpeed = speed;
    m_nPitch = pitch;
    // Must be cleared before the thread starts, or Run would leave at once after an earlier
    // ExitSpeech. The new thread waits for m_lock until this method returns, so it sees all these
    // fields set.
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
    return loaded ? 1 : 0;
}

int CSpeechAnnouncer::SelectVoice(int nIndex)
{
    std::unique_lock lock(m_lock);
    if (!m_thread.joinable())
        return 0;
    if (nIndex < 0) {
        // Without an engine nothing waiting is spoken, and what is being spoken stops.
        m_bEngine = false;
        m_queTexts.clear();
        if (m_bBusy)
            m_bAbort = true;
        return 1;
    }
    if (nIndex >= static_cast<int>(m_arrVoices.size()))
        return 0;
    m_nSelected = nIndex;
    m_bVoiceDirty = true;
    // The text being spoken is cut short and spoken again in the new voice, so the wait
    // below lasts one block of sound rather than a whole text.
    if (m_bBusy)
        m_bAbort = true;
    m_cvWork.notify_all();
    // Run clears the flag once the load has been tried; a stop also ends the wait, and then the
    // result is 0.
    m_cvIdle.wait(lock, [this] { return !m_bVoiceDirty || m_bStop; });
    return m_bVoiceResult && !m_bStop ? 1 : 0;
}

int CSpeechAnnouncer::SelectVoice(const std::string &strName)
{
    // Names must match exactly; of several equal ones the first is taken.
    const auto it = std::find_if(m_arrVoices.begin(), m_arrVoices.end(),
                                 [&](const CVoiceEntry &e) { return e.m_strModeName == strName; });
    if (it == m_arrVoices.end())
        return 0;
    return SelectVoice(static_cast<int>(it - m_arrVoices.begin()));
}

void CSpeechAnnouncer::Speak(const std::string &strText)
{
    // This beep sounds on the caller's thread when the text is refused; a failure found while
    // speaking beeps later, from the speech thread.
    if (!Queue(strText, true))
        Beep();
}

int CSpeechAnnouncer::SpeakTest(const std::string &strText)
{
    // Refusal shows only in the return value, and a later failure stays silent too.
    return Queue(strText, false);
}

int CSpeechAnnouncer::Queue(const std::string &strText, bool bBeepOnFailure)
{
    std::lock_guard lock(m_lock);
    if (!m_bEngine || m_bStop || !m_thread.joinable())
        return 0;
    if (m_queTexts.size() >= static_cast<std::size_t>(SPEECH_MAX_QUEUED)) {
        // Still counts as handed over: the engine is there, the text is only not read out.
        qCWarning(lcMonitor) << "speech queue full, text dropped";
        return 1;
    }
    m_queTexts.push_back({strText, bBeepOnFailure});
    m_cvWork.notify_all();
    return 1;
}

void CSpeechAnnouncer::ExitSpeech()
{
    std::string name;
    {
        std::lock_guard lock(m_lock);
        if (m_nSelected >= 0 && m_nSelected < static_cast<int>(m_arrVoices.size()))
            name = m_arrVoices[m_nSelected].m_strModeName;
    }
    // Without a voice list there was no choice to save, so the stored setting is not overwritten
    // with an empty name.
    if (!m_arrVoices.empty())
        Platform::CSettings::SetVoiceSetting(name);
    StopThread();
    m_pEngine->Close();
    std::lock_guard lock(m_lock);
    // Cleared after the join, because a voice load still running in Run could set it again.
    m_bEngine = false;
}

bool CSpeechAnnouncer::IsAvailable() const
{
    std::lock_guard lock(m_lock);
    // The device flag reflects the last text spoken, so this can turn true again after a later
    // text gets through; HasEngine leaves it out.
    return m_bEngine && !m_bDeviceFailed && !m_bStop;
}

bool CSpeechAnnouncer::HasEngine() const
{
    std::lock_guard lock(m_lock);
    return m_bEngine && !m_bStop;
}

bool CSpeechAnnouncer::IsInstalled() const
{
    std::lock_guard lock(m_lock);
    return m_bInstalled;
}

int CSpeechAnnouncer::GetSelectedVoice() const
{
    std::lock_guard lock(m_lock);
    return m_arrVoices.empty() ? -1 : m_nSelected;
}

std::string CSpeechAnnouncer::GetSelectedVoiceName() const
{
    std::lock_guard lock(m_lock);
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_arrVoices.size()))
        return {};
    return m_arrVoices[m_nSelected].m_strModeName;
}

int CSpeechAnnouncer::GetSpeed() const
{
    std::lock_guard lock(m_lock);
    return m_nSpeed;
}

int CSpeechAnnouncer::SetSpeed(int nSpeed)
{
    std::lock_guard lock(m_lock);
    if (!m_bEngine)
        return 0;
    // GetSpeed returns the clamped value at once, while the engine gets it when Run is next free.
    // Loading a voice replaces it with that voice's default.
    m_nSpeed = ClampUnsigned(nSpeed, Platform::SPEECH_RATE_MIN, Platform::SPEECH_RATE_MAX);
    m_bParamsDirty = true;
    m_cvWork.notify_all();
    return 1;
}

void CSpeechAnnouncer::GetSpeedRange(int &nMin, int &nMax) const
{
    nMin = Platform::SPEECH_RATE_MIN;
    nMax = Platform::SPEECH_RATE_MAX;
}

int CSpeechAnnouncer::GetPitch() const
{
    std::lock_guard lock(m_lock);
    return m_nPitch;
}

int CSpeechAnnouncer::SetPitch(int nPitch)
{
    std::lock_guard lock(m_lock);
    if (!m_bEngine)
        return 0;
    m_nPitch = ClampUnsigned(nPitch, Platform::SPEECH_PITCH_MIN, Platform::SPEECH_PITCH_MAX);
    m_bParamsDirty = true;
    m_cvWork.notify_all();
    return 1;
}

void CSpeechAnnouncer::GetPitchRange(int &nMin, int &nMax) const
{
    nMin = Platform::SPEECH_PITCH_MIN;
    nMax = Platform::SPEECH_PITCH_MAX;
}

bool CSpeechAnnouncer::WaitUntilIdle(int msTimeout)
{
    std::unique_lock lock(m_lock);
    // True also when the thread is stopping or was not started; false means the time ran out with
    // work still pending.
    return m_cvIdle.wait_for(lock, std::chrono::milliseconds(msTimeout), [this] {
        return m_bStop || !m_thread.joinable() ||
               (m_queTexts.empty() && !m_bBusy && !m_bVoiceDirty && !m_bParamsDirty);
    });
}

void CSpeechAnnouncer::Beep()
{
    std::function<void()> beep;
    {
        // The callback is copied and called without the lock, so it may call back into this object
        // or be replaced meanwhile.
        std::lock_guard lock(m_lock);
        beep = m_fnBeep;
    }
    if (beep)
        beep();
}

// Must not be called on the speech thread, which cannot join itself. Does nothing when no thread
// runs.
void CSpeechAnnouncer::StopThread()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_thread.joinable())
            return;
        m_bStop = true;
        // Makes the running Say return early through shouldStop; without it the join would last
        // until the text ends.
        m_bAbort = true;
        m_queTexts.clear();
        m_cvWork.notify_all();
        m_cvIdle.notify_all();
    }
    // Joined without the lock, since Run needs it to finish. m_bStop stays set afterwards, so
    // texts are refused until the next InitSpeech.
    m_thread.join();
    std::lock_guard lock(m_lock);
    m_thread = std::thread();
    m_bVoiceDirty = false;
    m_bParamsDirty = false;
    m_bBusy = false;
}

void CSpeechAnnouncer::Run()
{
    const auto shouldStop = [this] { return m_bAbort.load(); };
    std::unique_lock lock(m_lock);
    for (;;) {
        // Nothing is left to do at this point, which is what WaitUntilIdle waits for.
        if (m_queTexts.empty() && !m_bVoiceDirty && !m_bParamsDirty)
            m_cvIdle.notify_all();
        m_cvWork.wait(lock, [this] {
            return m_bStop || m_bVoiceDirty || m_bParamsDirty || !m_queTexts.empty();
        });
        if (m_bStop)
            break;

        // The voice comes first, then parameters, then texts: loading a voice resets speed and
        // pitch, and a text should be spoken with all pending settings applied.
        if (m_bVoiceDirty) {
            // Copied because the lock is released during the load and m_nSelected may change.
            const CVoiceEntry entry = m_arrVoices[m_nSelected];
            lock.unlock();
            const bool loaded = m_pEngine->SetVoice({entry.m_strModeId, entry.m_strModeName, {}});
            const int speed = loaded ? m_pEngine->DefaultParameter(SpeechParameter::Rate) : 0;
            const int pitch = loaded ? m_pEngine->DefaultParameter(SpeechParameter::Pitch) : 0;
            lock.lock();
            // A newly loaded voice starts with its own speed and pitch.
            m_bEngine = loaded;
            m_bVoiceResult = loaded;
            m_nSpeed = speed;
            m_nPitch = pitch;
            // Sends the new defaults to the engine on the next pass.
            m_bParamsDirty = loaded;
            m_bVoiceDirty = false;
            if (!loaded)
                m_queTexts.clear();
            m_cvIdle.notify_all(); // SelectVoice waits for the outcome
            continue;
        }

        if (m_bParamsDirty) {
            const int speed = m_nSpeed, pitch = m_nPitch;
            // Cleared before unlocking, so a change made during the engine calls sets it again and
            // gets a pass of its own.
            m_bParamsDirty = false;
            lock.unlock();
            m_pEngine->SetParameter(SpeechParameter::Rate, speed);
            m_pEngine->SetParameter(SpeechParameter::Pitch, pitch);
            lock.lock();
            continue;
        }

        if (!m_queTexts.empty()) {
            CQueuedText item = std::move(m_queTexts.front());
            m_queTexts.pop_front();
            m_bBusy = true;
            // The lock has been held since m_bStop was tested, so clearing the flag here cannot
            // swallow a stop request. It only removes an abort meant for an earlier text.
            m_bAbort = false;
            lock.unlock();
            const SpeechStatus status = m_pEngine->Say(item.m_strText, shouldStop);
            lock.lock();
            m_bBusy = false;
            // Only a text cut short by a voice change goes back, to the front so the order holds.
            // One stopped by SelectVoice with a negative index is dropped, as no voice change is
            // pending.
            if (status == SpeechStatus::Stopped && m_bVoiceDirty && !m_bStop)
                m_queTexts.push_front(std::move(item));
            m_bDeviceFailed = status == SpeechStatus::NoDevice;
            if (status == SpeechStatus::NoDevice || status == SpeechStatus::Failed) {
                qCWarning(lcMonitor)
                    << (status == SpeechStatus::NoDevice ? "no sound device: text not spoken"
                                                         : "text not spoken");
                if (item.m_bBeepOnFailure) {
                    // Beep takes m_lock itself, so holding it here would deadlock.
                    lock.unlock();
                    Beep();
                    lock.lock();
                }
            }
        }
    }
    // Releases callers still waiting in SelectVoice or WaitUntilIdle when the thread ends.
    m_cvIdle.notify_all();
}
