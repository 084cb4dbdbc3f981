/*
 * Turns raw SNMP readings into limit alarms. PollSnmpObjects takes the objects of one device in
 * turn, asks the engine for each value and falls back to NeighbourWalk when the plain get fails.
 * The text is parsed by LeadingNumber, turned into a difference or a rate if the data mode asks
 * for it, and judged by CheckThreshold. State carries over between polls inside each object: the
 * previous value with its time, and the alarm latch. Sentences collect during the loop and go out
 * after it, one notification per method.
 */
#include "monitor/SnmpObjectPoll.h"

#include "history/HistoryStatements.h"
#include "monitor/DeviceItem.h"
#include "monitor/ProbeContext.h"
#include "platform/Clock.h"
#include "snmp/SnmpEng.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int SNMP_VALUE_SIZE = 1024;
constexpr int SNMP_OID_SIZE = 500;
constexpr int TAG_OCTET_STRING = 4;
// An agent that keeps answering with new children of the parent must not hold the poll
// thread for ever: the walk gives up after this many get-next requests.
constexpr int NEIGHBOUR_WALK_LIMIT = 10000;

// "%.2f" with a point whatever the locale: the sentence is a fixed text.
std::string TwoDecimals(double value)
{
    char buffer[400]; // the widest double in fixed notation has 309 digits before the point
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.00");
}

// Finds the object by walking its parent's direct children with get-next; used when the
// agent refuses a plain get. On success value and type hold the object's reading.
bool NeighbourWalk(CSnmpEng &engine, const char *oid, char *value, int &type)
{
    const std::string target = oid;
    const size_t lastDot = target.rfind('.');
    // An identifier without a dot has no parent to walk.
    if (lastDot == std::string::npos)
        return false;
    // Only identifiers whose last arc needs more than one octet are walked.
    if (std::strtoul(target.c_str() + lastDot + 1, nullptr, 10) <= 127)
        return false;
    const std::string parent = target.substr(0, lastDot);

    char current[SNMP_OID_SIZE];
    std::snprintf(current, sizeof current, "%s", parent.c_str());
    std::string last;
    char walkValue[SNMP_VALUE_SIZE];
    int walkType = 0;
    for (int step = 0; step < NEIGHBOUR_WALK_LIMIT; ++step) {
        // An agent that answers with the identifier it was asked about would make no progress, so
        // a repeat ends the walk.
        if (last == current)
            return false;
        last = current;
        walkValue[0] = 0;
        // The answer's identifier comes back in current, which makes it the starting point of the
        // next step.
        const int ok = engine.GetNextObject(current, walkValue, &walkType);
        // The answer must stay among the parent's direct children.
        const std::string answered = current;
        if (answered.compare(0, parent.size(), parent) != 0)
            return false;
        std::string rest = answered.substr(parent.size());
        if (!rest.empty() && rest[0] != '.')
            return false;
        while (!rest.empty() && rest[0] == '.')
            rest.erase(0, 1);
        if (rest.find('.') != std::string::npos)
            return false;
        if (!ok)
            return false;
        if (answered == target) {
            std::snprintf(value, SNMP_VALUE_SIZE, "%s", walkValue);
            type = walkType;
            return true;
        }
    }
    return false;
}

} // namespace

double LeadingNumber(const char *text)
{
    if (!text)
        return 0;
    // As strtod reads it in the C locale: blanks, a sign, digits with a point; never a comma.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // from_chars accepts a minus but no plus, so the plus is skipped by hand. After that "+-5"
    // would read as -5, hence the check that follows.
    const bool plus = *text == '+';
    if (plus)
        ++text;
    if (plus && *text == '-')
        return 0;
    double value = 0;
    const char *end = text + std::strlen(text);
    // Parsing stops at the first character that does not fit: "12 V" gives 12 and "1,5" gives 1.
    // Text without a number, or a number out of range, gives 0.
    const auto result = std::from_chars(text, end, value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0;
}

// The value as a person reads it: a whole number without decimals, else two of them.
std::string ReadableValue(double value)
{
    // The 1e15 bound keeps the cast within long long and in the range where a double holds whole
    // numbers exactly. So 42.0 becomes "42" and 2.5 becomes "2.50".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, result.ptr);
    }
    return TwoDecimals(value);
}

int CheckThreshold(std::string &sentence, CSnmpObjectEntry &object, float value,
                   CThresholdNotice *notice)
{
    char text[1200];
    const int condition = object.m_nNotifyCondition;
    // Both comparisons are strict: a value equal to its limit is not beyond it. If minimum and
    // maximum overlap, the maximum wins.
    const bool above = (condition == 1 || condition == 3) && value > object.fMaximum;
    const bool below = !above && (condition == 2 || condition == 3) && value < object.fMinimum;
    if (notice)
        notice->bBeyond = above || below;
    if (!above && !below) {
        // Back within limits: the cleared latch lets the next crossing tell at once, even if the
        // reminder interval has not passed.
        object.bAlarmLatched = 0;
        return 0;
    }
    bool tell = !object.bAlarmLatched;
    if (notice && notice->nRemindMinutes > 0 && notice->pTimeTold) {
        // Latched stays latched: told again once the interval has passed, not in between.
        const bool due = *notice->pTimeTold == 0 || int64_t(notice->now) - *notice->pTimeTold >=
                                                        int64_t(notice->nRemindMinutes) * 60;
        tell = !object.bAlarmLatched || due;
        if (!tell)
            return 0;
        *notice->pTimeTold = notice->now;
    } else if (!tell) {
        // Without reminders the latch is dropped here, so a value that stays beyond its limit is
        // told at every second evaluation: told, silent, told.
        object.bAlarmLatched = 0;
        return 0;
    }
    const std::string limit = TwoDecimals(above ? object.fMaximum : object.fMinimum);
    if (notice && notice->pszHost) {
        std::snprintf(text, sizeof text, "%s: the value of %s is %s, %s than %s\r\n",
                      notice->pszHost, object.szName, ReadableValue(value).c_str(),
                      above ? "greater" : "less", limit.c_str());
    } else {
        std::snprintf(text, sizeof text, "The value of %s is %s than %s\r\n", object.szName,
                      above ? "greater" : "less", limit.c_str());
    }
    sentence += text;
    object.bAlarmLatched = 1;
    return 1;
}

void PollSnmpObjects(IProbeContext *context, CDeviceItem &device, int timeoutMs)
{
    const int count = device.GetSnmpObjectCount();
    if (count == 0)
        return;

    CSnmpEng engine;
    const int engineOk =
        engine.Init(device.m_dwAddress, device.m_strAddress.c_str(), device.m_strCommunity.c_str(),
                    static_cast<unsigned long>(timeoutMs));
    if (device.m_snmpSecurity.m_nVersion != 0)
        engine.SetSecurity(device.m_snmpSecurity);
    std::string mailText, logText, speechText;
    // The original sentences unless the device's alert options are in use.
    const bool alertNotices = !IsOriginalAlertBehaviour(device.m_alertEffective);
    device.m_bSnmpBeyondLimit = false;

    for (int i = 0; i < count; ++i) {
        // Cancelling leaves at once, and sentences collected so far are not sent.
        if (context && context->IsCancelled())
            return;
        CSnmpObjectEntry &object = *device.GetSnmpObject(i);
        if (!std::strchr(object.szName, '.'))
            continue;

        char value[SNMP_VALUE_SIZE] = {};
        int type = 0;
        int result = 0;
        if (!engineOk) {
            // Without an engine every object still runs through the loop and is reported with this
            // text and result 0.
            std::snprintf(value, sizeof value, "No Respond");
        } else {
            char oid[SNMP_OID_SIZE];
            // The engine works on a scratch copy, so the object's stored identifier cannot change.
            std::snprintf(oid, sizeof oid, "%s", object.szOid);
            result = engine.GetObject(oid, value, &type);
            if (!result && NeighbourWalk(engine, object.szOid, value, type))
                result = 1;
        }

        const time_t now = context ? context->Clock().Now() : Platform::SystemClock().Now();
        const std::string timeText = Platform::FormatTimeText(now);
        if (result == 1 && type != TAG_OCTET_STRING) {
            double v = LeadingNumber(value);
            bool check = false;
            switch (object.nDataMode) {
            case 0:
                check = true;
                break;
            case 1:
                // An empty previous value means there is no baseline yet: the first reading is
                // only stored, not checked.
                if (object.szPrevValue[0]) {
                    v -= LeadingNumber(object.szPrevValue);
                    check = true;
                }
                break;
            case 2:
                if (object.szPrevValue[0]) {
                    const double d = v - LeadingNumber(object.szPrevValue);
                    // Rate per second: "1000" followed 60 seconds later by "1600" gives 600 / 60 =
                    // 10. If the clock stood still or went back, the check is skipped, which also
                    // avoids dividing by zero.
                    const long long s = static_cast<long long>(now) - object.timePrevSample;
                    if (s > 0) {
                        v = d / static_cast<double>(s);
                        check = true;
                    }
                }
                break;
            default:
                break;
            }
            if (check) {
                std::string sentence;
                CThresholdNotice notice;
                CThresholdNotice *rule = nullptr;
                if (alertNotices) {
                    notice.pszHost = device.m_strHostName.c_str();
                    notice.nRemindMinutes =
                        device.m_alertEffective.Get(CAlertSettings::RemindMinutes);
                    // Reminder times are looked up by identifier, outside the object, so objects
                    // with the same identifier share one.
                    notice.pTimeTold = &device.m_snmpAlarmTimes[object.szOid];
                    notice.now = static_cast<time32>(now);
                    rule = &notice;
                }
                // Narrowing to float comes last. 4000000010 less 4000000000 is 10 in double, while
                // as floats both would round to the same number and give 0.
                const int told = CheckThreshold(sentence, object, static_cast<float>(v), rule);
                if (notice.bBeyond)
                    device.m_bSnmpBeyondLimit = true;
                if (told) {
                    if (object.m_nNotifyMethods & 1)
                        mailText += sentence;
                    if (object.m_nNotifyMethods & 4)
                        speechText += sentence;
                    logText += sentence;
                }
            }
            // Stored only after the switch has used the old baseline, and as the raw text rather
            // than the difference. A failed reading leaves the baseline alone, so the next rate
            // spans the whole gap.
            object.timePrevSample = static_cast<decltype(object.timePrevSample)>(now);
            std::snprintf(object.szPrevValue, sizeof object.szPrevValue, "%s", value);
        }

        if (context)
            context->ReportSnmpReading(
                {device.m_nDeviceId, value, timeText, object.szName, result, type});
    }

    if (!context)
        return;
    if (!logText.empty())
        context->ReportNotification({2, logText});
    if (!mailText.empty())
        context->ReportNotification({1, mailText});
    if (!speechText.empty())
        context->ReportNotification({4, speechText});
}
