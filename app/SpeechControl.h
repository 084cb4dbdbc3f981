#pragma once

#include <string>

// What the options dialog needs of the speech engine: the voice table, choosing a voice,
// speed and pitch, and speaking the test text. The program's implementation sits on the
// speech announcer; tests may hand the dialog their own. Called on the user-interface thread.
class ISpeechControl
{
public:
    virtual ~ISpeechControl() = default;

    virtual int GetVoiceCount() const = 0;
    virtual std::string GetVoiceName(int index) const = 0;
    // -1 while the table is empty.
    virtual int GetSelectedVoice() const = 0;
    // Makes table entry index the selected voice and re-creates the engine for it at once.
    virtual int SelectVoice(int index) = 0;

    // True while an engine is loaded: speed and pitch can be read and set, the test spoken.
    virtual bool HasEngine() const = 0;
    // The engine clamps values outside its range to the nearest bound.
    virtual int GetSpeed() const = 0;
    virtual void SetSpeed(int speed) = 0;
    virtual int GetPitch() const = 0;
    virtual void SetPitch(int pitch) = 0;
    // Hands the text to the engine and returns at once; silent without an engine.
    virtual void SpeakTest(const std::string &text) = 0;
};
