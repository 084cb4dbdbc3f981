#pragma once

#include "platform/Archive.h"
#include "platform/RefObject.h"

#include <cstdint>
#include <string>

// What a service state change writes into the history: status word, subject and time text,
// each bounded by the room its column has.
struct CEventRecord
{
    static constexpr size_t STATUS_ROOM = 50;
    static constexpr size_t SUBJECT_ROOM = 250;

    std::string strStatus;  // "Up" or "Down"
    std::string strSubject; // service name, at most SUBJECT_ROOM - 1 characters
    std::string strTime;    // "%Y-%m-%d, %H:%M:%S", filled by the caller
};

// Notification method bits, shared by devices, services and SNMP objects.
constexpr int32_t NOTIFY_MAIL = 1;
constexpr int32_t NOTIFY_LOG = 2;
constexpr int32_t NOTIFY_SPEECH = 4;

// Notification conditions.
constexpr int32_t NOTIFY_NEVER = 0;
constexpr int32_t NOTIFY_DOWN = 1; // or value above the maximum
constexpr int32_t NOTIFY_UP = 2;   // or value below the minimum
constexpr int32_t NOTIFY_BOTH = 3;

// Texts of a service that changed state: service name, then host name.
constexpr const char *SERVICE_DOWN_TEXT = "A service %s  in host %s is down\r\n";
constexpr const char *SERVICE_UP_TEXT = "A service %s  in host %s is up\r\n";

// One TCP service to test on a device. Reference-counted: the device holds it, and the
// Service page's list may hold it too. Plain record otherwise; not locked.
class CServiceEntry : public CRefObject
{
public:
    CServiceEntry();
    CServiceEntry(const CServiceEntry &other) = default;
    CServiceEntry &operator=(const CServiceEntry &other) = default;
    ~CServiceEntry() override;

    void Serialize(Platform::CArchive &ar) override;

    // Appends the text for method (1, 2 or 4) to out when the service went down or came up
    // and its settings ask for it; the log window gets every text. 1 when a text was added.
    int GetNotifyText(std::string &out, const std::string &hostName, int method) const;
    // Fills status word and subject when the service went down or came up; 1 then, else 0.
    int GetStateChange(CEventRecord &record) const;

    int32_t m_bWasUp = 0;
    bool m_bIsUp = false; // not stored
    int32_t m_nPort = -1;
    int32_t m_nNotifyCondition = NOTIFY_NEVER;
    int32_t m_nNotifyMethods = NOTIFY_LOG;
    time32 m_timeChanged;
    std::string m_strName;
    std::string m_strLastUp;
};
