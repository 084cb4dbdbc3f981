/*
 * Picks the voice that suits the user's language. UserLanguageTag turns the locale from the
 * environment into a lower-case tag, and PutLanguageVoiceFirst moves the best match for such a tag
 * to the front of the voice list, which stays as it was when nothing matches.
 */
#include "platform/SpeechEngine.h"

#include <algorithm>
#include <cstdlib>

namespace Platform {

namespace {

std::string Lower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The index of the voice that speaks language with the lowest priority, or -1.
int BestVoiceFor(const std::vector<SpeechVoice> &voices, const std::string &language)
{
    int best = -1, bestPriority = 0;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        for (const auto &[spoken, priority] : voices[i].arrLanguages) {
            // Only the spoken side is lowered, so language must arrive in lower case; on equal
            // priorities the earlier voice wins.
            if (Lower(spoken) == language && (best < 0 || priority < bestPriority)) {
                best = static_cast<int>(i);
                bestPriority = priority;
            }
        }
    }
    return best;
}

} // namespace

std::string UserLanguageTag()
{
    const char *value = nullptr;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        if (value && *value)
            break;
        value = nullptr;
    }
    std::string locale = value ? value : "";
    // "de_DE.UTF-8@euro" speaks "de-de".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en";
    std::replace(locale.begin(), locale.end(), '_', '-');
    return Lower(locale);
}

void PutLanguageVoiceFirst(std::vector<SpeechVoice> &voices, const std::string &languageTag)
{
    const std::string tag = Lower(languageTag);
    const std::string primary = tag.substr(0, tag.find('-'));
    // "de-at" tries "de-at", then "de", then "en".
    for (const std::string &candidate : {tag, primary, std::string("en")}) {
        if (candidate.empty())
            continue;
        const int best = BestVoiceFor(voices, candidate);
        if (best >= 0) {
            // Rotation, unlike a swap, keeps the others in order: A B C D with best 2 becomes C A
            // B D.
            std::rotate(voices.begin(), voices.begin() + best, voices.begin() + best + 1);
            return;
        }
    }
}

} // namespace Platform
