#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The text-to-speech engine the programs speak through: a list of voices by name, a rate
// and a pitch with fixed ranges, and synchronous speaking of one text. The engine library
// keeps process-wide state, so at most one engine is open in the process at a time, and
// every call after Open comes from one thread at a time (the announcer's speech thread).

namespace Platform {

// Words a minute; the engine clamps what lies outside to the nearest bound.
constexpr int SPEECH_RATE_MIN = 80;
constexpr int SPEECH_RATE_MAX = 450;
// Base pitch, 0 lowest.
constexpr int SPEECH_PITCH_MIN = 0;
constexpr int SPEECH_PITCH_MAX = 100;

enum class SpeechParameter { Rate, Pitch };

enum class SpeechStatus {
    Ok,
    Stopped,  // the abort check asked to stop before the text was done
    NoDevice, // the sound device could not be opened: nothing was heard
    Failed,   // the engine refused the text or is not open
};

// One voice as the engine lists it: identifier (the voice file) and the name users see, and
// the languages it speaks, each with its priority (lower is better suited).
struct SpeechVoice
{
    std::string strIdentifier;
    std::string strName;
    std::vector<std::pair<std::string, int>> arrLanguages;
};

// The user's language as a lower-case tag ("de-de", "en-us"), from LC_ALL, LC_MESSAGES or
// LANG, the first that is set; "en" for the C and POSIX locales or when none is set.
std::string UserLanguageTag();
// Moves the voice best suited to the language tag to the front, the others keeping their
// order: the one speaking the whole tag, else its language without the region, else English;
// among several the one of the lowest priority, then the first. Nothing moves when no voice
// speaks any of these.
void PutLanguageVoiceFirst(std::vector<SpeechVoice> &voices, const std::string &languageTag);

// Where the synthesised sound goes: the default sound device, or a sample sink that receives
// 16-bit mono samples at SampleRate() on the speaking thread (for tests; no device needed).
enum class SpeechOutput { Playback, Retrieval };
using SpeechSampleSink = std::function<void(const int16_t *samples, int count)>;

class ISpeechEngine
{
public:
    virtual ~ISpeechEngine() = default;

    // The engine library and its voice data are present.
    virtual bool IsInstalled() = 0;
    // Loads the engine; false when it is not installed, cannot start, or another engine of
    // the process is open.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // 0 while closed.
    virtual int SampleRate() const = 0;

    // The voices, the one for the user's language first and the others in the engine's order.
    virtual std::vector<SpeechVoice> ListVoices() = 0;
    virtual bool SetVoice(const SpeechVoice &voice) = 0;

    // Values outside a parameter's range are clamped to the nearest bound.
    virtual bool SetParameter(SpeechParameter parameter, int value) = 0;
    virtual int GetParameter(SpeechParameter parameter) = 0;
    // The value a newly loaded voice starts with.
    virtual int DefaultParameter(SpeechParameter parameter) = 0;

    // Speaks text (single-byte, UTF-8 where not ASCII) and returns when it has been heard or
    // delivered to the sink. shouldStop is asked between blocks of sound; when it answers
    // true the rest of the text is dropped and Stopped returned.
    virtual SpeechStatus Say(const std::string &text, const std::function<bool()> &shouldStop) = 0;
};

// The espeak-ng engine. dataPath overrides where its voice data is looked for (empty: the
// engine's own default, or ESPEAK_DATA_PATH when set).
std::unique_ptr<ISpeechEngine> CreateEspeakEngine(SpeechOutput output = SpeechOutput::Playback,
                                                  SpeechSampleSink sink = {},
                                                  const std::string &dataPath = {});

} // namespace Platform
