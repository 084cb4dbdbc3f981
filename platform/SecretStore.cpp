// GLib's headers name a member "signals", which Qt's headers define as a keyword: GLib first.
#include <libsecret/secret.h>

#include "platform/SecretStore.h"

#include "platform/PlatformLog.h"
#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Serialises the file's read-modify-write; the keyring serialises itself.
std::mutex g_fileLock;

const SecretSchema *Schema()
{
    static const SecretSchema schema = {
        "org.korrimat.Secret",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// A keyring is tried only where a session bus is named: without one (a headless machine, CI)
// libsecret would only fail after trying to start one.
bool HasSessionBus()
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

std::string Hex(const std::string &octets)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : octets) {
        out.push_back(kDigits[(unsigned char)c >> 4]);
        out.push_back(kDigits[(unsigned char)c & 0x0F]);
    }
    return out;
}

bool FromHex(const std::string &hex, std::string &octets)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2)
        return false;
    octets.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        octets.push_back(char(hi << 4 | lo));
    }
    return true;
}

// The file: one line per account, "hex(account) hex(secret)", so no text can break a line.
std::map<std::string, std::string> ReadFile()
{
    std::map<std::string, std::string> secrets;
    const int fd = ::open(CSecretStore::FilePath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return secrets;
    struct stat st
    {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077)) {
        // Someone widened it: take it back to the user alone before reading.
        qCWarning(lcPlatform, "The secrets file was readable by others; it is made private");
        ::fchmod(fd, 0600);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(fd);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t space = line.find(' ');
        std::string account, secret;
        if (space != std::string::npos && FromHex(line.substr(0, space), account) &&
            FromHex(line.substr(space + 1), secret))
            secrets[account] = secret;
    }
    return secrets;
}

bool WriteFile(const std::map<std::string, std::string> &secrets, std::string *error)
{
    const std::string dir = CRegistry::HiveDirectory();
    ::mkdir(dir.c_str(), 0700);
    const std::string path = CSecretStore::FilePath();
    const std::string temp = path + ".new";
    ::unlink(temp.c_str());
    // Created private: the secrets are never readable by others, not even for a moment.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    for (const auto &[account, secret] : secrets)
        text += Hex(account) + " " + Hex(secret) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (error)
            *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
    }
    return ok;
}

// True when the keyring took the call; false when there is none to take it.
bool KeyringStore(const std::string &account, const std::string &secret)
{
    if (!HasSessionBus())
        return false;
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, ("Kastrel " + account).c_str(), secret.c_str(),
        nullptr, &error, "account", account.c_str(), nullptr);
    if (error) {
        qCInfo(lcPlatform, "No keyring for secrets (%s); the private file is used", error->message);
        g_error_free(error);
    }
    return ok;
}

} // namespace

std::string CSecretStore::FilePath()
{
    return CRegistry::HiveDirectory() + "/secrets";
}

SecretBackend CSecretStore::Backend()
{
    if (!HasSessionBus())
        return SecretBackend::File;
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!service)
        return SecretBackend::File;
    g_object_unref(service);
    return SecretBackend::Keyring;
}

bool CSecretStore::Store(const std::string &account, const std::string &secret, std::string *error)
{
    // A secret with a zero octet cannot go through the keyring's text interface.
    if (secret.find('\0') != std::string::npos) {
        if (error)
            *error = "a pass phrase cannot hold a zero character";
        return false;
    }
    if (KeyringStore(account, secret)) {
        // An older copy in the file would outlive the one in the keyring.
        std::lock_guard lock(g_fileLock);
        auto secrets = ReadFile();
        if (secrets.erase(account))
            WriteFile(secrets, nullptr);
        return true;
    }
    std::lock_guard lock(g_fileLock);
    auto secrets = ReadFile();
    secrets[account] = secret;
    return WriteFile(secrets, error);
}

bool CSecretStore::Lookup(const std::string &account, std::string &secret)
{
    if (HasSessionBus()) {
        GError *error = nullptr;
        gchar *found = secret_password_lookup_sync(Schema(), nullptr, &error, "account",
                                                   account.c_str(), nullptr);
        if (error)
            g_error_free(error);
        if (found) {
            secret = found;
            secret_password_free(found);
            return true;
        }
    }
    std::lock_guard lock(g_fileLock);
    const auto secrets = ReadFile();
    const auto it = secrets.find(account);
    if (it == secrets.end())
        return false;
    secret = it->second;
    return true;
}

bool CSecretStore::Clear(const std::string &account)
{
    bool cleared = false;
    if (HasSessionBus()) {
        GError *error = nullptr;
        cleared = secret_password_clear_sync(Schema(), nullptr, &error, "account", account.c_str(),
                                             nullptr);
        if (error)
            g_error_free(error);
    }
    std::lock_guard lock(g_fileLock);
    auto secrets = ReadFile();
    if (secrets.erase(account))
        cleared = WriteFile(secrets, nullptr) || cleared;
    return cleared;
}

} // namespace Platform
