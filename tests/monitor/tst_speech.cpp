/*
 * Tests the speech announcer together with the espeak-ng engine, mostly with an engine that hands
 * its samples to a buffer and not to a sound device. A usual test installs the engine, initialises
 * speech, selects a voice, queues texts, waits until the announcer is idle and then measures the
 * captured sound. Synthesis runs on a speech thread, so the buffer and the tap engine have locks,
 * and engine settings are read after the wait. The saved voice name is shared between tests and is
 * cleared before each one. One environment variable switches the run to a silent device for real
 * playback.
 */
#include "monitor/SpeechAnnouncer.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/SpeechEngine.h"
#include "tests/common/TestPeers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using Platform::ISpeechEngine;
using Platform::RegHive;
using Platform::SpeechParameter;
using Platform::SpeechStatus;
using Platform::SpeechVoice;

namespace {

// The limits on sample counts below are tuned to the length of this sentence, so a longer or
// shorter one would move them.
constexpr const char *SENTENCE = "The mail server is down since yesterday.";
// An upper bound for a stuck speech thread; a wait normally ends as soon as the queue is empty.
constexpr int IDLE_WAIT_MS = 60000;

// Samples the engine delivers on the speech thread.
struct CCapture
{
    std::mutex lock;
    std::vector<int16_t> samples;
    // Runs after each block on the speech thread; set it only while the announcer is idle.
    std::function<void()> afterBlock;

    Platform::SpeechSampleSink Sink()
    {
        return [this](const int16_t *data, int count) {
            {
                std::lock_guard guard(lock);
                samples.insert(samples.end(), data, data + count);
            }
            // Called after the lock is released: a callback that blocks, as in
            // exitCutsLongTextShort, would otherwise also block the test thread in Size().
            if (afterBlock)
                afterBlock();
        };
    }
    std::vector<int16_t> Take()
    {
        std::lock_guard guard(lock);
        // Hands the samples over and empties the buffer in one step under the lock, so the next
        // measurement starts from zero.
        return std::exchange(samples, {});
    }
    std::size_t Size()
    {
        std::lock_guard guard(lock);
        return samples.size();
    }
};

// The real engine with a tap: records every text handed to it and can hold a text at the
// door until released, so a test sees what is queued while the engine is busy.
class CTapEngine final : public ISpeechEngine
{
public:
    explicit CTapEngine(std::unique_ptr<ISpeechEngine> inner)
        : m_inner(std::move(inner))
    {}

    bool IsInstalled() override { return m_inner->IsInstalled(); }
    bool Open() override { return m_inner->Open(); }
    void Close() override { m_inner->Close(); }
    bool IsOpen() const override { return m_inner->IsOpen(); }
    int SampleRate() const override { return m_inner->SampleRate(); }
    std::vector<SpeechVoice> ListVoices() override { return m_inner->ListVoices(); }
    bool SetVoice(const SpeechVoice &voice) override { return m_inner->SetVoice(voice); }
    bool SetParameter(SpeechParameter p, int value) override
    {
        return m_inner->SetParameter(p, value);
    }
    int GetParameter(SpeechParameter p) override { return m_inner->GetParameter(p); }
    int DefaultParameter(SpeechParameter p) override { return m_inner->DefaultParameter(p); }

    SpeechStatus Say(const std::string &text, const std::function<bool()> &shouldStop) override
    {
        std::unique_lock lock(m_lock);
        // Noted before the hold, so a test can see that a text has reached the engine although no
        // sound was made yet.
        m_said << QString::fromStdString(text);
        // Nobody signals the condition variable when the announcer wants to stop, so the wait
        // wakes up every 10 ms to ask shouldStop. Without that, ending the program during a hold
        // would hang.
        while (m_bHold && !shouldStop())
            m_cv.wait_for(lock, std::chrono::milliseconds(10));
        // Still held after the loop means that shouldStop ended it, and the text never gets to the
        // inner engine.
        if (m_bHold)
            return SpeechStatus::Stopped;
        // Synthesis can take long, and Said() and Hold() must stay usable from the test thread
        // meanwhile.
        lock.unlock();
        return m_inner->Say(text, shouldStop);
    }

    void Hold(bool hold)
    {
        std::lock_guard lock(m_lock);
        m_bHold = hold;
        m_cv.notify_all();
    }
    QStringList Said()
    {
        std::lock_guard lock(m_lock);
        return m_said;
    }

private:
    std::unique_ptr<ISpeechEngine> m_inner;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bHold = false;
    QStringList m_said;
};

// Median fundamental frequency of the voiced frames (YIN: the cumulative mean normalised
// difference falls below a threshold at the pitch period).
double MedianF0(const std::vector<int16_t> &s, int sampleRate)
{
    constexpr int frame = 1024;
    constexpr double threshold = 0.15;
    constexpr double minEnergy = 1e6; // mean square of a voiced frame
    // The lags limit the search to about 50 to 500 Hz: at 22050 Hz they run from 44 to 441
    // samples.
    const int minLag = sampleRate / 500, maxLag = sampleRate / 50;
    std::vector<double> f0s, d(maxLag + 1);
    // The bound leaves room for the longest lag, as the inner loop reads up to start + frame - 1 +
    // maxLag.
    for (std::size_t start = 0; start + frame + maxLag < s.size(); start += frame / 2) {
        double energy = 0;
        for (int i = 0; i < frame; ++i)
            energy += double(s[start + i]) * s[start + i];
        if (energy / frame < minEnergy)
            continue;
        // Lags below minLag are worked out too, although they are never accepted, because the
        // running mean below needs them.
        for (int lag = 1; lag <= maxLag; ++lag) {
            double sum = 0;
            for (int i = 0; i < frame; ++i) {
                const double x = double(s[start + i]) - s[start + i + lag];
                sum += x * x;
            }
            d[lag] = sum;
        }
        double running = 0;
        for (int lag = 1; lag <= maxLag; ++lag) {
            running += d[lag];
            // The difference at this lag is divided by the mean of the differences from 1 up to
            // it, so the threshold does not depend on loudness. With a mean of 1000, a difference
            // below 150 counts as a period. A running sum of 0 is left out to avoid dividing by
            // zero.
            if (lag >= minLag && running > 0 && d[lag] * lag / running < threshold) {
                f0s.push_back(double(sampleRate) / lag);
                // The first lag that passes wins; later ones would include multiples of the period
                // and give half or a third of the pitch.
                break;
            }
        }
    }
    if (f0s.empty())
        return 0;
    std::sort(f0s.begin(), f0s.end());
    return f0s[f0s.size() / 2];
}

// The text alone cannot tell a missing value from an empty one, so tests that expect nothing to be
// saved ask for the flag.
std::string SavedVoice(bool *found = nullptr)
{
    std::string value;
    const bool ok = Platform::CRegistry::GetString(
        RegHive::CurrentUser, Platform::CSettings::SETTINGS_KEY, "VOICE", value);
    if (found)
        *found = ok;
    return value;
}

// An empty name removes the value, which is how the tests get the state without a setting. The
// outcome of the removal is not checked, since there may be nothing to remove.
void SetSavedVoice(const std::string &name)
{
    if (name.empty())
        Platform::CRegistry::DeleteValue(RegHive::CurrentUser, Platform::CSettings::SETTINGS_KEY,
                                         "VOICE");
    else
        QVERIFY(Platform::CRegistry::SetString(RegHive::CurrentUser,
                                               Platform::CSettings::SETTINGS_KEY, "VOICE", name));
}

} // namespace

// The announcers are created in the tests, while the capture buffer is a member and so outlives
// them. The voice list is read once in initTestCase and serves as the reference for the tables
// that later announcers build.
class tst_Speech : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sentenceProducesAudio();
    void rateReachesEngine();
    void pitchReachesEngine();
    void controlCharactersAreNotCommands();
    void speedAndPitchClampToRange_data();
    void speedAndPitchClampToRange();
    void newVoiceStartsWithItsDefaults();
    void voiceTableSelectsSavedVoice_data();
    void voiceTableSelectsSavedVoice();
    void languageVoiceComesFirst_data();
    void languageVoiceComesFirst();
    void engineListsUserLanguageFirst_data();
    void engineListsUserLanguageFirst();
    void selectVoiceOutsideTableFails();
    void textsQueuedInOrderWithoutWaiting();
    void exitCutsLongTextShort();
    void missingEngineBeeps_data();
    void missingEngineBeeps();
    void noVoicesSavesNothing();
    void noSoundDeviceBeeps();
    void playbackOnSilentDevice();

private:
    // An announcer on the real engine synthesising into m_capture, English voice loaded.
    std::unique_ptr<CSpeechAnnouncer> MakeAnnouncer(CTapEngine **tap = nullptr);

    // Both folders are members because the environment points to them during the whole run; they
    // are deleted with the test object.
    QTemporaryDir m_config;
    QTemporaryDir m_home;
    CCapture m_capture;
    std::vector<SpeechVoice> m_voices; // all voices the engine offers, in its order
    std::string m_strEnglish;
    // The tst_speech_silent run: the sound device takes everything and plays nothing.
    bool m_bSilentDevice = qEnvironmentVariableIsSet("KORRIMAT_TEST_SILENT_SOUND");
};

void tst_Speech::initTestCase()
{
    // The environment is prepared before the first engine is created, so that nothing has looked
    // at the user's own configuration or sound setup by then.
    QVERIFY(m_config.isValid());
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    // Playback must never reach a real speaker: the only sound device this process can
    // find is one that does not exist, so playing fails the way a machine without sound does,
    // or, in the silent run, one that swallows the sound.
    QFile asoundrc(m_home.filePath(".asoundrc"));
    QVERIFY(asoundrc.open(QIODevice::WriteOnly));
    // The null device of ALSA accepts samples and drops them. Card 99 stands for hardware that is
    // not there, so opening it fails.
    asoundrc.write(m_bSilentDevice ? "pcm.!default { type null }\n"
                                   : "pcm.!default { type hw card 99 }\n"
                                     "ctl.!default { type hw card 99 }\n");
    asoundrc.close();
    qputenv("HOME", m_home.path().toLocal8Bit());
    // Names a socket in the empty temporary home, so no PulseAudio server can be reached past the
    // ALSA setting.
    qputenv("PULSE_SERVER", ("unix:" + m_home.filePath("no-pulse")).toLocal8Bit());
    qputenv("AUDIODEV", "/nonexistent");

    auto engine = Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval);
    REQUIRE_PROVIDED(engine->IsInstalled(), "espeak-ng voice data not installed");
    QVERIFY(engine->Open());
    // The pitch test passes this rate to MedianF0 as a plain number, and the sample limits assume
    // it as well.
    QCOMPARE(engine->SampleRate(), 22050);
    m_voices = engine->ListVoices();
    engine->Close();
    QVERIFY2(m_voices.size() >= 2, "the engine lists fewer than two voices");
    const std::size_t inTable = std::min<std::size_t>(m_voices.size(), SPEECH_MAX_VOICES);
    // The search stops at the end of the announcer's table: a voice beyond it could not be
    // selected by name and MakeAnnouncer would fail. The first voice takes over if the British one
    // is not found.
    for (std::size_t i = 0; i < inTable; ++i)
        if (m_voices[i].strName == "English (Great Britain)")
            m_strEnglish = m_voices[i].strName;
    if (m_strEnglish.empty())
        m_strEnglish = m_voices[0].strName;
}

// Runs before each test and data row. Several tests end with ExitSpeech, which saves a voice, and
// without the removal that name would decide the selection in the next test.
void tst_Speech::init()
{
    SetSavedVoice({});
    m_capture.Take();
}

// Returns null if any step fails, so callers check the pointer before they use it. The steps keep
// their order: selecting by name needs the table that InitSpeech fills. The voice is chosen
// explicitly because the first entry follows the user's language, and sound measured with
// different voices could not be compared.
std::unique_ptr<CSpeechAnnouncer> tst_Speech::MakeAnnouncer(CTapEngine **tap)
{
    auto engine = std::make_unique<CTapEngine>(
        Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval, m_capture.Sink()));
    // The pointer is taken before the engine is moved into the announcer, which owns it from then
    // on.
    if (tap)
        *tap = engine.get();
    auto announcer = std::make_unique<CSpeechAnnouncer>(std::move(engine));
    if (announcer->InstallSpeechEngine() != 1 || announcer->InitSpeech() != 1 ||
        announcer->SelectVoice(m_strEnglish) != 1)
        return {};
    return announcer;
}

void tst_Speech::sentenceProducesAudio()
{
    auto announcer = MakeAnnouncer();
    QVERIFY(announcer);
    QVERIFY(announcer->IsAvailable());
    QCOMPARE(announcer->SetSpeed(160), 1);
    announcer->Speak(SENTENCE);
    // Speak returns before the sound is made, so taking the samples without this wait would find
    // few or none.
    QVERIFY(announcer->WaitUntilIdle(IDLE_WAIT_MS));
    const std::vector<int16_t> samples = m_capture.Take();
    // About two seconds of speech at 22050 Hz.
    QVERIFY2(samples.size() > 20000 && samples.size() < 200000,
             QByteArray::number(qulonglong(samples.size())));
    const auto loudest = std::max_element(samples.begin(), samples.end(), [](int16_t a, int16_t b) {
        return std::abs(a) < std::abs(b);
    });
    QVERIFY(std::abs(*loudest) > 1000); // sound, not silence
}

void tst_Speech::rateReachesEngine()
{
    auto announcer = MakeAnnouncer();
    QVERIFY(announcer);
    std::size_t counts[2] = {};
    const int rates[2] = {160, 320};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(announcer->SetSpeed(rates[i]), 1);
        // This shows just the value the announcer remembers; the sample counts below show that the
        // engine got it.
        QCOMPARE(announcer->GetSpeed(), rates[i]);
        announcer->Speak(SENTENCE);
        QVERIFY(announcer->WaitUntilIdle(IDLE_WAIT_MS));
        counts[i] = m_capture.Take().size();
    }
    // Twice the words a minute: about half the sound.
    QVERIFY2(counts[1] < counts[0] * 7 / 10,
             qPrintable(QString("%1 samples at 160, %2 at 320").arg(counts[0]).arg(counts[1])));
}

void tst_Speech::pitchReachesEngine()
{
    CTapEngine *tap = nullptr;
    auto announcer = MakeAnnouncer(&tap);
    QVERIFY(announcer);
    announcer->SetSpeed(160);
    double f0[2] = {};
    const int pitches[2] = {0, 100};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(announcer->SetPitch(pitches[i]), 1);
        announcer->Speak(SENTENCE);
        QVERIFY(announcer->WaitUntilIdle(IDLE_WAIT_MS));
        // The speech thread is idle, so the engine may be asked from here.
        QCOMPARE(tap->GetParameter(SpeechParameter::Pitch), pitches[i]);
        f0[i] = MedianF0(m_capture.Take(), 22050);
    }
    // The lowest base pitch is a low male voice (below 100 Hz), the highest well above it.
    QVERIFY2(f0[0] > 0 && f0[1] > f0[0] * 1.5,
             qPrintable(QString("%1 Hz at pitch 0, %2 Hz at pitch 100").arg(f0[0]).arg(f0[1])));
}

// The same sentence is spoken before and after the one with the control character. The middle
// count shows whether the command worked at once, the last one whether it stayed in force.
void tst_Speech::controlCharactersAreNotCommands()
{
    auto announcer = MakeAnnouncer();
    QVERIFY(announcer);
    QCOMPARE(announcer->SetSpeed(320), 1);
    std::size_t counts[3] = {};
    // Ctrl-A followed by "80S" would set the engine to its slowest speed for good.
    const std::string texts[3] = {SENTENCE,
                                  std::string("\x01"
                                              "80S") +
                                      SENTENCE,
                                  SENTENCE};
    for (int i = 0; i < 3; ++i) {
        announcer->Speak(texts[i]);
        QVERIFY(announcer->WaitUntilIdle(IDLE_WAIT_MS));
        counts[i] = m_capture.Take().size();
    }
    QVERIFY2(
        counts[1] < counts[0] * 13 / 10 && counts[2] < counts[0] * 11 / 10,
        qPrintable(QString("%1, %2, %3 samples").arg(counts[0]).arg(counts[1]).arg(counts[2])));
}

void tst_Speech::speedAndPitchClampToRange_data()
{
    QTest::addColumn<bool>("speed");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    // The options dialog finds the bounds by setting 0 and the largest value and reading back.
    QTest::newRow("speed 0 reads the smallest") << true << 0 << 80;
    // The cast gives -1, yet the largest speed is expected: a negative value has to be treated as
    // a huge unsigned one and not clamped to 80.
    QTest::newRow("speed 0xFFFFFFFF reads the largest") << true << int(0xFFFFFFFF) << 450;
    QTest::newRow("speed 100000 reads the largest") << true << 100000 << 450;
    QTest::newRow("speed inside") << true << 200 << 200;
    QTest::newRow("pitch 0") << false << 0 << 0;
    QTest::newRow("pitch 65535 reads the largest") << false << 65535 << 100;
    QTest::newRow("pitch 0xFFFFFFFF reads the largest") << false << int(0xFFFFFFFF) << 100;
}

void tst_Speech::speedAndPitchClampToRange()
{
    QFETCH(bool, speed);
    QFETCH(int, value);
    QFETCH(int, expected);
    auto announcer = MakeAnnouncer();
    QVERIFY(announcer);
    int low = 0, high = 0;
    if (speed) {
        announcer->GetSpeedRange(low, high);
        QCOMPARE(low, Platform::SPEECH_RATE_MIN);
        QCOMPARE(high, Platform::SPEECH_RATE_MAX);
        // A value out of range still counts as success; the caller learns the limit from the
        // getter.
        QCOMPARE(announcer->SetSpeed(value), 1);
        QCOMPARE(announcer->GetSpeed(), expected);
    } else {
        announcer->GetPitchRange(low, high);
        QCOMPARE(low, Platform::SPEECH_PITCH_MIN);
        QCOMPARE(high, Platform::SPEECH_PITCH_MAX);
        QCOMPARE(announcer->SetPitch(value), 1);
        QCOMPARE(announcer->GetPitch(), expected);
    }
}

void tst_Speech::newVoiceStartsWithItsDefaults()
{
    CTapEngine *tap = nullptr;
    auto announcer = MakeAnnouncer(&tap);
    QVERIFY(announcer);
    const int defaultSpeed = announcer->GetSpeed();
    const int defaultPitch = announcer->GetPitch();
    QVERIFY(defaultSpeed >= Platform::SPEECH_RATE_MIN && defaultSpeed <= Platform::SPEECH_RATE_MAX);
    // The new values must differ from the defaults, otherwise the checks after the change of voice
    // would pass without any reset. That is why a default of 400 or 90 gets another value.
    announcer->SetSpeed(defaultSpeed == 400 ? 300 : 400);
    announcer->SetPitch(defaultPitch == 90 ? 10 : 90);
    // Any other entry will do; initTestCase has made sure that there are at least two.
    const int other = announcer->GetSelectedVoice() == 0 ? 1 : 0;
    QCOMPARE(announcer->SelectVoice(other), 1);
    QCOMPARE(announcer->GetSelectedVoice(), other);
    QCOMPARE(announcer->GetSpeed(), defaultSpeed);
    QCOMPARE(announcer->GetPitch(), defaultPitch);
    // The engine is used on the speech thread, so the tap is not asked before that thread has
    // finished its work.
    QVERIFY(announcer->WaitUntilIdle(IDLE_WAIT_MS));
    QCOMPARE(tap->GetParameter(SpeechParameter::Rate), defaultSpeed);
}

void tst_Speech::voiceTableSelectsSavedVoice_data()
{
    QTest::addColumn<int>("savedIndex"); // index into the engine's list, -1 for no setting
    QTest::addColumn<QString>("savedOverride");
    QTest::addColumn<int>("expectedIndex");
    QTest::newRow("no setting: the first") << -1 << QString() << 0;
    // The index is also the one expected, so this row shows that the saved name is really used and
    // not just the first entry.
    QTest::newRow("exact name") << 3 << QString() << 3;
    QTest::newRow("last entry of the table")
        << SPEECH_MAX_VOICES - 1 << QString() << SPEECH_MAX_VOICES - 1;
    QTest::newRow("voice no longer there: the first") << -1 << "Klingon (Qo'noS)" << 0;
    // This row and the next show that the name is compared exactly, without folding case or
    // trimming blanks.
    QTest::newRow("name in other letter case: the first") << -1 << "ENGLISH (GREAT BRITAIN)" << 0;
    QTest::newRow("name with a trailing space: the first") << -1 << "English (Great Britain) " << 0;
    // The table holds the first 100 voices only; a saved voice beyond them is not offered.
    QTest::newRow("beyond the table: the first") << SPEECH_MAX_VOICES << QString() << 0;
}

void tst_Speech::voiceTableSelectsSavedVoice()
{
    QFETCH(int, savedIndex);
    QFETCH(QString, savedOverride);
    QFETCH(int, expectedIndex);
    // Rows with an index of 99 or 100 need an engine with that many voices; without this check the
    // access to m_voices below would run past its end.
    if (savedIndex >= int(m_voices.size()))
        QSKIP("the engine offers too few voices for this case");
    expectedIndex = std::min(expectedIndex, int(m_voices.size()) - 1);
    if (savedIndex >= 0)
        SetSavedVoice(m_voices[savedIndex].strName);
    else if (!savedOverride.isEmpty())
        SetSavedVoice(savedOverride.toStdString());

    CSpeechAnnouncer announcer(
        Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval, m_capture.Sink()));
    QCOMPARE(announcer.InstallSpeechEngine(), 1);
    QCOMPARE(announcer.InitSpeech(), 1);

    const int expectedCount = std::min<int>(int(m_voices.size()), SPEECH_MAX_VOICES);
    QCOMPARE(announcer.GetVoiceCount(), expectedCount);
    QVERIFY(announcer.GetVoiceCount() <= 100);
    // The table has to keep the engine's order, because the expected index refers to the engine's
    // list.
    for (int i = 0; i < expectedCount; ++i)
        QCOMPARE(announcer.GetVoices()[i].m_strModeName, m_voices[i].strName);
    QCOMPARE(announcer.GetSelectedVoice(), expectedIndex);

    // The selection is what the program saves when it ends.
    announcer.ExitSpeech();
    // Where the saved name was missing or unknown, the voice that took its place is now the saved
    // one.
    QCOMPARE(SavedVoice(), m_voices[expectedIndex].strName);
    QVERIFY(!announcer.HasEngine());
}

void tst_Speech::languageVoiceComesFirst_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("first");
    // America wins by the exact tag although Britain lists "en" with priority 2.
    QTest::newRow("whole tag") << "en-us"
                               << "America";
    // No voice has "de-at", so the part before the hyphen is tried and finds "de".
    QTest::newRow("language without its region") << "de-at"
                                                 << "German";
    // "en-nz" falls back to "en", which America has with 3 and Britain with 2. The smaller number
    // wins, although America stands earlier in the list.
    QTest::newRow("lowest priority among several") << "en-nz"
                                                   << "Britain";
    QTest::newRow("unknown language: English") << "xx-yy"
                                               << "Britain";
    QTest::newRow("tag in capitals") << "DE-DE"
                                     << "German";
}

// Engine order Afrikaans, German, America, Britain; each with the languages it speaks.
void tst_Speech::languageVoiceComesFirst()
{
    QFETCH(QString, tag);
    QFETCH(QString, first);
    std::vector<SpeechVoice> voices = {
        {"gmw/af", "Afrikaans", {{"af", 5}}},
        {"gmw/de", "German", {{"de", 5}}},
        {"gmw/en-US", "America", {{"en-us", 2}, {"en", 3}}},
        {"gmw/en", "Britain", {{"en-gb", 2}, {"en", 2}}},
    };
    Platform::PutLanguageVoiceFirst(voices, tag.toStdString());
    QCOMPARE(QString::fromStdString(voices[0].strName), first);
    // The others keep the engine's order.
    QStringList rest;
    for (std::size_t i = 1; i < voices.size(); ++i)
        rest << QString::fromStdString(voices[i].strName);
    QStringList expected = {"Afrikaans", "German", "America", "Britain"};
    // Only the chosen voice moves. For German the others must read Afrikaans, America, Britain, so
    // swapping it with the first entry would not pass.
    expected.removeOne(first);
    QCOMPARE(rest, expected);

    // Neither the tags of the rows nor English match here, so the order must stay. The second
    // voice has no languages at all, which the search has to cope with.
    std::vector<SpeechVoice> none = {{"x/a", "A", {{"af", 5}}}, {"x/b", "B", {}}};
    Platform::PutLanguageVoiceFirst(none, tag.toStdString());
    QCOMPARE(none[0].strName, std::string("A"));
}

void tst_Speech::engineListsUserLanguageFirst_data()
{
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<QString>("first");
    QTest::newRow("German") << QByteArray("de_DE.UTF-8") << QByteArray() << "German";
    QTest::newRow("American English")
        << QByteArray("en_US.UTF-8") << QByteArray() << "English (America)";
    QTest::newRow("C locale: English")
        << QByteArray("C") << QByteArray() << "English (Great Britain)";
    QTest::newRow("messages before LANG")
        << QByteArray("de_DE.UTF-8") << QByteArray("en_GB") << "English (Great Britain)";
}

// Only the order of the list follows the locale: the name of a stored "VOICE" still selects
// its voice wherever it stands.
void tst_Speech::engineListsUserLanguageFirst()
{
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, messages);
    QFETCH(QString, first);
    // These are copied before the first change, as the guard below needs the old values.
    const QByteArray savedLang = qgetenv("LANG"), savedAll = qgetenv("LC_ALL"),
                     savedMessages = qgetenv("LC_MESSAGES");
    // LC_ALL takes precedence over both other variables, so a value from the user's shell would
    // hide what the row sets.
    qunsetenv("LC_ALL");
    qputenv("LANG", lang);
    if (messages.isEmpty())
        qunsetenv("LC_MESSAGES");
    else
        qputenv("LC_MESSAGES", messages);
    // A failing QCOMPARE returns from the function, so the environment is put back by a guard and
    // not by lines at the end. A variable that was unset reads as empty and is unset again.
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, value] :
             {std::pair{"LANG", savedLang}, {"LC_ALL", savedAll}, {"LC_MESSAGES", savedMessages}}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });

    SetSavedVoice({});
    {
        CSpeechAnnouncer announcer(
            Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval, m_capture.Sink()));
        QCOMPARE(announcer.InstallSpeechEngine(), 1);
        QCOMPARE(announcer.InitSpeech(), 1);
        QCOMPARE(QString::fromStdString(announcer.GetSelectedVoiceName()), first);
        QCOMPARE(announcer.GetSelectedVoice(), 0);
        QCOMPARE(announcer.GetVoiceCount(),
                 int(std::min<std::size_t>(m_voices.size(), SPEECH_MAX_VOICES)));
        announcer.ExitSpeech();
    }
    // Overwrites the name the first announcer saved on exit, so the second one starts from a voice
    // that no row expects in first place.
    SetSavedVoice("Afrikaans");
    CSpeechAnnouncer announcer(
        Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval, m_capture.Sink()));
    QCOMPARE(announcer.InstallSpeechEngine(), 1);
    QCOMPARE(announcer.InitSpeech(), 1);
    QCOMPARE(announcer.GetSelectedVoiceName(), std::string("Afrikaans"));
    announcer.ExitSpeech();
}

void tst_Speech::selectVoiceOutsideTableFails()
{
    auto announcer = MakeAnnouncer();
    QVERIFY(announcer);
    const int selected = announcer->GetSelectedVoice();
    // The count is the first index past the end. This call and the unknown name must fail without
    // losing the current voice or its engine.
    QCOMPARE(announcer->SelectVoice(announcer->GetVoiceCount()), 0);
    QCOMPARE(announcer->SelectVoice(std::string("No Such Voice")), 0);
    QCOMPARE(announcer->GetSelectedVoice(), selected);
    QVERIFY(announcer->HasEngine());

    // Releasing the engine leaves the table; notifications beep until a voice is chosen again.
    std::atomic<int> beeps = 0;
    announcer->SetBeepCallback([&] { ++beeps; });
    // -1 is a valid request and returns 1: it lets go of the engine, unlike the failed selections
    // above.
    QCOMPARE(announcer->SelectVoice(-1), 1);
    QVERIFY(!announcer->HasEngine());
    announcer->Speak(SENTENCE);
    // Read without waiting, so the beep has to come from the Speak call itself when there is no
    // engine.
    QCOMPARE(beeps.load(), 1);
    QCOMPARE(announcer->SelectVoice(selected), 1);
    QVERIFY(announcer->HasEngine());
}

void tst_Speech::textsQueuedInOrderWithoutWaiting()
{
    CTapEngine *tap = nullptr;
    auto announcer = MakeAnnouncer(&tap);
    QVERIFY(announcer);
    std::atomic<int> beeps = 0;
    announcer->SetBeepCallback([&] { ++beeps; });

    // The engine holds the first text; both calls still come back.
    tap->Hold(true);
    announcer->Speak("Router one is down.");
    announcer->Speak("Router two is down.");
    // The text arrives on the speech thread some time after Speak returns, hence the repeated
    // check. The second text must not be in the list, as the engine is still busy with the first.
    QTRY_COMPARE(tap->Said(), QStringList{"Router one is down."});
    QCOMPARE(m_capture.Size(), std::size_t(0));

    tap->Hold(false);
    QVERIFY(announcer->WaitUntilIdle(IDLE_WAIT_MS));
    QCOMPARE(tap->Said(), QStringList({"Router one is down.", "Router two is down."}));
    // At least 10000 samples for each text, so one of them alone being heard is meant to fall
    // short.
    QVERIFY(m_capture.Size() > 2 * 10000);
    QCOMPARE(beeps.load(), 0);
}

void tst_Speech::exitCutsLongTextShort()
{
    auto announcer = MakeAnnouncer();
    QVERIFY(announcer);
    std::string longText;
    for (int i = 0; i < 50; ++i)
        longText += std::string(SENTENCE) + " ";
    // The engine synthesises much faster than it speaks, so its first block waits until
    // the program is ending; after that block it must stop.
    CSpeechAnnouncer *const speaking = announcer.get();
    // Blocks the speech thread inside its first block until the announcer has let go of its
    // engine. ExitSpeech must therefore clear that state before it waits for the thread, or both
    // would wait for each other. The deadline turns such a hang into a failed test.
    m_capture.afterBlock = [speaking] {
        QDeadlineTimer bound(IDLE_WAIT_MS);
        while (speaking->HasEngine() && !bound.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    announcer->Speak(longText);
    // This second text waits in the queue, and ending must drop it as well as cut the first.
    announcer->Speak(SENTENCE);
    QTRY_VERIFY(m_capture.Size() > 0);
    announcer->ExitSpeech();
    // Cleared after ExitSpeech, when no thread can be running the callback any more; it would
    // otherwise keep a pointer to an announcer that is about to go.
    m_capture.afterBlock = {};
    // Fifty sentences would be over two million samples; one block is a few thousand.
    const std::size_t spoken = m_capture.Size();
    // Two million samples for fifty sentences make about 40000 for one, so the limit of 20000
    // means that not even the first sentence was finished.
    QVERIFY2(spoken < 20000, QByteArray::number(qulonglong(spoken)));
    QVERIFY(!announcer->HasEngine());
    // Ending in the middle of a text must still save the selected voice.
    QCOMPARE(SavedVoice(), m_strEnglish);
    std::atomic<int> beeps = 0;
    announcer->SetBeepCallback([&] { ++beeps; });
    announcer->Speak(SENTENCE);
    QCOMPARE(beeps.load(), 1);
}

void tst_Speech::missingEngineBeeps_data()
{
    // A missing folder and one without voice files are different failures for the engine, but the
    // announcer has to answer both in the same way.
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("no voice data folder") << false;
    QTest::newRow("empty voice data folder") << true;
}

void tst_Speech::missingEngineBeeps()
{
    QFETCH(bool, folderExists);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString path = folderExists ? data.path() : data.filePath("missing");
    CSpeechAnnouncer announcer(Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval,
                                                            m_capture.Sink(), path.toStdString()));
    std::atomic<int> beeps = 0;
    announcer.SetBeepCallback([&] { ++beeps; });

    QCOMPARE(announcer.InstallSpeechEngine(), 0);
    QVERIFY(!announcer.IsInstalled());
    // The start is tried although the installation failed, and must report 0 and leave an empty
    // table and no selection.
    QCOMPARE(announcer.InitSpeech(), 0);
    QCOMPARE(announcer.GetVoiceCount(), 0);
    QCOMPARE(announcer.GetSelectedVoice(), -1);
    QVERIFY(!announcer.HasEngine());
    QCOMPARE(announcer.SetSpeed(200), 0);
    QCOMPARE(announcer.SetPitch(20), 0);

    announcer.Speak("Server one is down.");
    announcer.Speak("Server two is down.");
    QCOMPARE(beeps.load(), 2);
    // The options' Test stays silent.
    QCOMPARE(announcer.SpeakTest("Test"), 0);
    QCOMPARE(beeps.load(), 2);
    QCOMPARE(m_capture.Size(), std::size_t(0));

    announcer.ExitSpeech();
    bool saved = true;
    // init() removed the setting, so finding one here would mean that ExitSpeech saved a name
    // without a selected voice.
    SavedVoice(&saved);
    QVERIFY(!saved);
}

void tst_Speech::noVoicesSavesNothing()
{
    // An engine that is there but offers no voice.
    class CNoVoices final : public ISpeechEngine
    {
    public:
        bool IsInstalled() override { return true; }
        bool Open() override { return m_bOpen = true; }
        void Close() override { m_bOpen = false; }
        bool IsOpen() const override { return m_bOpen; }
        int SampleRate() const override { return 22050; }
        std::vector<SpeechVoice> ListVoices() override { return {}; }
        bool SetVoice(const SpeechVoice &) override { return false; }
        bool SetParameter(SpeechParameter, int) override { return false; }
        int GetParameter(SpeechParameter) override { return 0; }
        int DefaultParameter(SpeechParameter) override { return 0; }
        SpeechStatus Say(const std::string &, const std::function<bool()> &) override
        {
            return SpeechStatus::Failed;
        }
        bool m_bOpen = false;
    };
    CSpeechAnnouncer announcer(std::make_unique<CNoVoices>());
    std::atomic<int> beeps = 0;
    announcer.SetBeepCallback([&] { ++beeps; });
    QCOMPARE(announcer.InstallSpeechEngine(), 1);
    QCOMPARE(announcer.InitSpeech(), 0);
    announcer.Speak(SENTENCE);
    QCOMPARE(beeps.load(), 1);
    announcer.ExitSpeech();
    bool saved = true;
    SavedVoice(&saved);
    QVERIFY(!saved);
}

void tst_Speech::noSoundDeviceBeeps()
{
    if (m_bSilentDevice)
        QSKIP("this run has a sound device");
    // The engine plays for real here, and this process can open no sound device.
    CSpeechAnnouncer announcer(Platform::CreateEspeakEngine(Platform::SpeechOutput::Playback));
    std::atomic<int> beeps = 0;
    announcer.SetBeepCallback([&] { ++beeps; });
    QCOMPARE(announcer.InstallSpeechEngine(), 1);
    // The missing device does not show at this point: starting and listing voices succeed, and the
    // failure appears with the first text.
    QCOMPARE(announcer.InitSpeech(), 1);
    QVERIFY(announcer.HasEngine());

    announcer.Speak(SENTENCE);
    QVERIFY(announcer.WaitUntilIdle(IDLE_WAIT_MS));
    // The failure is noticed on the speech thread, so the count is read after the wait. One failed
    // text gives one beep.
    QCOMPARE(beeps.load(), 1);
    QVERIFY(!announcer.IsAvailable());
    // Test from the options gives no beep, even when the device fails.
    QCOMPARE(announcer.SpeakTest("Test"), 1);
    QVERIFY(announcer.WaitUntilIdle(IDLE_WAIT_MS));
    QCOMPARE(beeps.load(), 1);
    announcer.ExitSpeech();

    // What did not play is not left in the engine to come out in front of the next text.
    CSpeechAnnouncer next(
        Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval, m_capture.Sink()));
    QCOMPARE(next.InstallSpeechEngine(), 1);
    QCOMPARE(next.InitSpeech(), 1);
    QCOMPARE(next.SelectVoice(m_strEnglish), 1);
    QCOMPARE(next.SetSpeed(160), 1);
    next.Speak(SENTENCE);
    QVERIFY(next.WaitUntilIdle(IDLE_WAIT_MS));
    // The sentence takes about two seconds, roughly 44000 samples, and the limit is near 3.2
    // seconds. A leftover copy of it in front would bring the total to about 88000.
    QVERIFY2(m_capture.Size() < 70000, QByteArray::number(qulonglong(m_capture.Size())));
}

void tst_Speech::playbackOnSilentDevice()
{
    if (!m_bSilentDevice)
        QSKIP("needs the silent sound device of the tst_speech_silent run");
    CSpeechAnnouncer announcer(Platform::CreateEspeakEngine(Platform::SpeechOutput::Playback));
    std::atomic<int> beeps = 0;
    announcer.SetBeepCallback([&] { ++beeps; });
    QCOMPARE(announcer.InstallSpeechEngine(), 1);
    QCOMPARE(announcer.InitSpeech(), 1);
    QCOMPARE(announcer.SelectVoice(m_strEnglish), 1);

    // Several sentences in one text and several texts in a row all play.
    announcer.Speak("Router one is down since noon. Router two is up again!\nWhy? Nobody knows");
    announcer.Speak(SENTENCE);
    QCOMPARE(announcer.SpeakTest("Test"), 1);
    QVERIFY(announcer.WaitUntilIdle(IDLE_WAIT_MS));
    // No beep means that no text was reported as failed; the device gives nothing to measure, so
    // this and IsAvailable are what can be checked.
    QCOMPARE(beeps.load(), 0);
    QVERIFY(announcer.IsAvailable());

    std::string longText;
    // Two hundred sentences are far more than can be finished before ExitSpeech is called on the
    // next line but one, so it has to break off playback.
    for (int i = 0; i < 200; ++i)
        longText += std::string(SENTENCE) + " ";
    announcer.Speak(longText);
    announcer.ExitSpeech();
    QVERIFY(!announcer.HasEngine());
    // Being stopped is not a failure: a text that is cut off by the exit must not beep.
    QCOMPARE(beeps.load(), 0);
}

QTEST_GUILESS_MAIN(tst_Speech)
#include "tst_speech.moc"
