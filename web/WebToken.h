#pragma once

#include <string>
#include <string_view>

// The access token a client that is not on loopback must show: 64 hexadecimal digits in the
// file "web-token" of the configuration folder, readable only by the user, made on first use.
class CWebToken
{
public:
    static constexpr const char *FILE_NAME = "web-token";
    static constexpr size_t TOKEN_BYTES = 32;

    // The token of the file in folder (the registry's folder when empty), made when the file
    // is missing or holds no token. Empty when it can be neither read nor made (error says
    // why).
    static std::string LoadOrCreate(const std::string &folder = {}, std::string *error = nullptr);
    static std::string FilePath(const std::string &folder = {});

    // Compares in time that does not depend on where the texts differ.
    static bool Matches(std::string_view given, std::string_view token);
};
