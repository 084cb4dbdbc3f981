#pragma once

#include <string>

// The socket layer's last error, kept per thread in Winsock numbers so that every failure
// text reads the same on every system ("Error10061: Connection refused").

namespace Platform {

constexpr int WSAEINTR = 10004;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

int GetLastSocketError();
void SetLastSocketError(int code);

// Maps an errno value to its Winsock number; unknown values map to themselves.
int SocketErrorFromErrno(int err);
// Sets the last error from the current errno and returns the Winsock number.
int SetLastSocketErrorFromErrno();
// Maps a getaddrinfo()/getnameinfo() result to 11001..11004.
int SocketErrorFromResolver(int gaiError);

// The description of a Winsock number, "Unspecified error" for unknown ones.
const char *SocketErrorDescription(int code);

// "Error%d: %s\r\n" with the number and its description.
std::string FormatSocketError(int code);

// "Starting the socket layer": nothing to start on this system; returns the description
// the caller may show ("POSIX sockets").
const char *StartSocketLayer();

} // namespace Platform

// Writes "Error%d: %s\r\n" into buffer (at least 500 characters) and returns buffer.
char *GetSocketErrorText(int code, char *buffer);
