#pragma once

#include <ctime>
#include <string>

// The rows the rest of the program hands the history, one record per row. Made on any thread
// (the poll thread makes its SNMP readings) and written by the document on the user-interface
// thread; only the history layer knows the statements behind them.

// A device or one of its services went up or down (eventdata).
struct CStatusChange
{
    int nDeviceId = 0;
    std::string strSubject; // the device's address or host name, or the service's name
    std::string strStatus;  // "Up" or "Down"
    std::string strTime;    // as FormatHistoryTime writes it
};

// A device placed on the map (datasrc).
struct CDevicePlaced
{
    int nDeviceId = 0;
    std::string strHostName;
};

// One response time of a device; negative for a device that is down (performdata).
struct CResponseSample
{
    int nDeviceId = 0;
    double dResponseTime = 0;
    std::time_t timePoll = 0;
};

// One value an SNMP object had at a poll (snmpdata).
struct CSnmpReading
{
    int nDeviceId = 0;
    std::string strValue;
    std::string strPollTime; // as FormatHistoryTime writes it
    std::string strObjectName;
    int nResult = 0;
    int nDataType = 0;
};
