#include "platform/SpeechEngine.h"

#include "platform/PlatformLog.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace Platform {

namespace {

// The files without which the engine cannot load any voice.
constexpr const char *ESPEAK_DATA_FILES[] = {"phontab", "phonindex", "phondata", "intonations"};

// The engine library is one instance per process: its data path, voice, parameters and
// synth callback are globals. It is started once and then stays for the life of the
// process, since a second start after espeak_ng_Terminate hangs in the first text. This lock
// serialises opening, closing and the installation check; s_openEngine says who owns the
// library meanwhile.
std::mutex s_libraryLock;
class CEspeakEngine;
CEspeakEngine *s_openEngine = nullptr;
bool s_bLibraryStarted = false;
std::string s_strLibraryDataDir;
// The engine speaking on this thread: synchronous synthesis calls back on the caller's thread.
thread_local CEspeakEngine *t_speakingEngine = nullptr;

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasVoiceData(const std::string &dir)
{
    if (dir.empty() || !IsDirectory(dir))
        return false;
    return std::all_of(std::begin(ESPEAK_DATA_FILES), std::end(ESPEAK_DATA_FILES),
                       [&](const char *file) { return IsFile(dir + '/' + file); });
}

espeak_PARAMETER ToEspeak(SpeechParameter parameter)
{
    return parameter == SpeechParameter::Rate ? espeakRATE : espeakPITCH;
}

int Clamp(SpeechParameter parameter, int value)
{
    return parameter == SpeechParameter::Rate
               ? std::clamp(value, SPEECH_RATE_MIN, SPEECH_RATE_MAX)
               : std::clamp(value, SPEECH_PITCH_MIN, SPEECH_PITCH_MAX);
}

// Control characters would reach the engine's embedded command parser (Ctrl-A starts a
// command that changes rate, volume or voice for good); names from a map are not trusted.
std::string Sanitised(const std::string &text)
{
    std::string out = text;
    for (char &c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7f)
            c = ' ';
    }
    return out;
}

// Where a sentence ends: the playing engine cannot be interrupted inside one text, so a long
// text is handed over sentence by sentence and a stop request waits at most for one of them.
std::vector<std::string> Sentences(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool end =
            c == '\n' || ((c == '.' || c == '!' || c == '?' || c == ';') && i + 1 < text.size() &&
                          (text[i + 1] == ' ' || text[i + 1] == '\n'));
        if (end) {
            parts.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

class CEspeakEngine final : public ISpeechEngine
{
public:
    CEspeakEngine(SpeechOutput output, SpeechSampleSink sink, std::string dataPath)
        : m_output(output)
        , m_sink(std::move(sink))
        , m_dataPath(std::move(dataPath))
    {}

    ~CEspeakEngine() override { Close(); }

    bool IsInstalled() override
    {
        std::lock_guard lock(s_libraryLock);
        return !FindDataDirectory().empty();
    }

    bool Open() override
    {
        std::lock_guard lock(s_libraryLock);
        if (m_bOpen)
            return true;
        if (s_openEngine) {
            qCWarning(lcPlatform) << "another speech engine of the process is open";
            return false;
        }
        const std::string dir = FindDataDirectory();
        if (dir.empty()) {
            qCWarning(lcPlatform) << "espeak-ng voice data not found";
            return false;
        }
        if (!s_bLibraryStarted) {
            espeak_ng_InitializePath(dir.c_str());
            espeak_ng_ERROR_CONTEXT context = nullptr;
            const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
            espeak_ng_ClearErrorContext(&context);
            if (status != ENS_OK) {
                Report("espeak-ng cannot start", status);
                return false;
            }
            s_bLibraryStarted = true;
            s_strLibraryDataDir = dir;
        } else if (dir != s_strLibraryDataDir) {
            qCWarning(lcPlatform) << "espeak-ng keeps its voice data folder until the program ends";
            return false;
        }
        const espeak_ng_STATUS status =
            espeak_ng_InitializeOutput(OutputMode(m_output), 0, nullptr);
        if (status != ENS_OK) {
            Report("espeak-ng has no output", status);
            return false;
        }
        espeak_SetSynthCallback(&CEspeakEngine::OnSynth);
        m_nSampleRate = espeak_ng_GetSampleRate();
        // Speaking without any voice loaded crashes the engine.
        m_bVoice = espeak_ng_SetVoiceByName("en") == ENS_OK;
        m_bOpen = true;
        s_openEngine = this;
        if (m_bVoice)
            Drain();
        return true;
    }

    void Close() override
    {
        std::lock_guard lock(s_libraryLock);
        if (!m_bOpen)
            return;
        m_bOpen = false;
        m_nSampleRate = 0;
        s_openEngine = nullptr;
    }

    bool IsOpen() const override { return m_bOpen; }
    int SampleRate() const override { return m_nSampleRate; }

    std::vector<SpeechVoice> ListVoices() override
    {
        std::vector<SpeechVoice> voices;
        if (!m_bOpen)
            return voices;
        const espeak_VOICE **list = espeak_ListVoices(nullptr);
        for (; list && *list; ++list) {
            const espeak_VOICE *v = *list;
            if (!v->name || !v->identifier)
                continue;
            SpeechVoice voice{v->identifier, v->name, {}};
            // Pairs of a priority byte and a language, ended by a priority of 0.
            for (const char *p = v->languages; p && *p;) {
                const int priority = static_cast<unsigned char>(*p++);
                const std::string language = p;
                p += language.size() + 1;
                voice.arrLanguages.emplace_back(language, priority);
            }
            voices.push_back(std::move(voice));
        }
        // The engine lists its voices alphabetically, Afrikaans first: the voice a new
        // install speaks with (the first) should be the user's.
        PutLanguageVoiceFirst(voices, UserLanguageTag());
        return voices;
    }

    bool SetVoice(const SpeechVoice &voice) override
    {
        if (!m_bOpen)
            return false;
        // The identifier names the voice file, so it finds the voice even where two
        // voices share a name.
        espeak_ng_STATUS status = espeak_ng_SetVoiceByFile(voice.strIdentifier.c_str());
        if (status != ENS_OK)
            status = espeak_ng_SetVoiceByName(voice.strName.c_str());
        if (status != ENS_OK) {
            Report("voice cannot be loaded", status);
            return false;
        }
        m_bVoice = true;
        return true;
    }

    bool SetParameter(SpeechParameter parameter, int value) override
    {
        if (!m_bOpen)
            return false;
        return espeak_ng_SetParameter(ToEspeak(parameter), Clamp(parameter, value), 0) == ENS_OK;
    }

    int GetParameter(SpeechParameter parameter) override
    {
        return m_bOpen ? espeak_GetParameter(ToEspeak(parameter), 1) : 0;
    }

    int DefaultParameter(SpeechParameter parameter) override
    {
        return m_bOpen ? Clamp(parameter, espeak_GetParameter(ToEspeak(parameter), 0)) : 0;
    }

    SpeechStatus Say(const std::string &text, const std::function<bool()> &shouldStop) override
    {
        if (!m_bOpen || !m_bVoice)
            return SpeechStatus::Failed;
        const std::string clean = Sanitised(text);
        // Retrieval stops inside a text through the callback; playback between sentences.
        std::vector<std::string> parts;
        if (m_output == SpeechOutput::Playback)
            parts = Sentences(clean);
        else
            parts.push_back(clean);

        m_shouldStop = &shouldStop;
        m_bStopped = false;
        t_speakingEngine = this;
        SpeechStatus result = SpeechStatus::Ok;
        for (const std::string &part : parts) {
            if (shouldStop && shouldStop()) {
                m_bStopped = true;
                break;
            }
            const espeak_ng_STATUS status =
                espeak_ng_Synthesize(part.c_str(), part.size() + 1, 0, POS_CHARACTER, 0,
                                     espeakCHARS_AUTO, nullptr, this);
            if (status == ENS_AUDIO_ERROR) {
                Drain();
                result = SpeechStatus::NoDevice;
                break;
            }
            if (status == ENS_SPEECH_STOPPED || m_bStopped) {
                m_bStopped = true;
                break;
            }
            if (status != ENS_OK) {
                Report("text not spoken", status);
                result = SpeechStatus::Failed;
                break;
            }
        }
        t_speakingEngine = nullptr;
        m_shouldStop = nullptr;
        if (result == SpeechStatus::Ok && m_bStopped)
            result = SpeechStatus::Stopped;
        return result;
    }

private:
    // The data directory the engine would load, or empty when it lacks the voice data.
    // Called with s_libraryLock held.
    std::string FindDataDirectory()
    {
        if (!m_dataPath.empty()) {
            // Like the engine itself: the folder, or an "espeak-ng-data" folder inside it.
            if (HasVoiceData(m_dataPath))
                return m_dataPath;
            const std::string inner = m_dataPath + "/espeak-ng-data";
            return HasVoiceData(inner) ? inner : std::string();
        }
        // Lets the engine apply its own search (ESPEAK_DATA_PATH, then its built-in folder),
        // but never moves the data path under an engine that is open.
        if (!s_bLibraryStarted)
            espeak_ng_InitializePath(nullptr);
        const char *path = nullptr;
        espeak_Info(&path);
        const std::string dir = path ? path : "";
        return HasVoiceData(dir) ? dir : std::string();
    }

    static espeak_ng_OUTPUT_MODE OutputMode(SpeechOutput output)
    {
        return output == SpeechOutput::Playback
                   ? static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS |
                                                        ENOUTPUT_MODE_SPEAK_AUDIO)
                   : ENOUTPUT_MODE_SYNCHRONOUS;
    }

    // A text that found no sound device stays in the engine's buffer and would come out in
    // front of the next one; so would anything a previous owner left. An empty text in
    // retrieval mode flushes it, unheard.
    void Drain()
    {
        if (m_output == SpeechOutput::Playback)
            espeak_ng_InitializeOutput(OutputMode(SpeechOutput::Retrieval), 0, nullptr);
        m_bDiscard = true;
        t_speakingEngine = this;
        espeak_ng_Synthesize("", 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO, nullptr, this);
        t_speakingEngine = nullptr;
        m_bDiscard = false;
        if (m_output == SpeechOutput::Playback)
            espeak_ng_InitializeOutput(OutputMode(m_output), 0, nullptr);
    }

    static int OnSynth(short *wav, int count, espeak_EVENT *events)
    {
        Q_UNUSED(events);
        CEspeakEngine *self = t_speakingEngine;
        if (!self || self->m_bDiscard)
            return 0;
        if (wav && count > 0 && self->m_sink)
            self->m_sink(reinterpret_cast<const int16_t *>(wav), count);
        if (self->m_shouldStop && *self->m_shouldStop && (*self->m_shouldStop)()) {
            self->m_bStopped = true;
            return 1;
        }
        return 0;
    }

    static void Report(const char *what, espeak_ng_STATUS status)
    {
        char message[512] = {};
        espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
        qCWarning(lcPlatform, "%s: %s", what, message);
    }

    const SpeechOutput m_output;
    const SpeechSampleSink m_sink;
    const std::string m_dataPath;
    bool m_bOpen = false;
    int m_nSampleRate = 0;
    const std::function<bool()> *m_shouldStop = nullptr;
    bool m_bStopped = false;
    bool m_bVoice = false;
    bool m_bDiscard = false;
};

} // namespace

std::unique_ptr<ISpeechEngine> CreateEspeakEngine(SpeechOutput output, SpeechSampleSink sink,
                                                  const std::string &dataPath)
{
    return std::make_unique<CEspeakEngine>(output, std::move(sink), dataPath);
}

} // namespace Platform
