#include "LocalPaths.h"

#include "common/UploadPathRule.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace LocalPaths {

std::string homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    struct passwd entry {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string expandTilde(const std::string &path)
{
    return expandTilde(path, homeFolder());
}

std::string expandTilde(const std::string &path, const std::string &home)
{
    if (path == "~")
        return home;
    if (path.rfind("~/", 0) == 0)
        return joined(home, path.substr(2));
    return path;
}

std::string cleanPath(const std::string &path)
{
    return UploadPathRule::tidy(path);
}

std::string absolutePath(const std::string &path)
{
    if (path.empty() || path.front() == '/')
        return path;
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return joined("/", path);
    return joined(buffer.data(), path);
}

std::string resolveSymlinks(const std::string &path)
{
    return UploadPathRule::resolved(path);
}

bool exists(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string joined(const std::string &folder, const std::string &name)
{
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::optional<std::string> environmentValue(const std::map<std::string, std::string> &environment,
                                            const std::string &name)
{
    const auto found = environment.find(name);
    if (found == environment.end())
        return std::nullopt;
    return found->second;
}

static std::string homeIn(const std::map<std::string, std::string> &environment)
{
    auto home = environmentValue(environment, "HOME");
    return home && !home->empty() ? *home : homeFolder();
}

static std::string xdgFolder(const std::map<std::string, std::string> &environment,
                             const std::string &variable, const std::string &fallbackInHome)
{
    // The XDG rules ignore a relative value.
    if (auto value = environmentValue(environment, variable); value && !value->empty()
        && value->front() == '/')
        return *value;
    return joined(homeIn(environment), fallbackInHome);
}

std::string dataFolder(const std::map<std::string, std::string> &environment)
{
    // An empty KOVI_APP_SUPPORT counts as unset, as it does for the
    // application: both programs must agree on one folder, never on the
    // current one.
    if (auto value = environmentValue(environment, "KOVI_APP_SUPPORT"); value && !value->empty())
        return cleanPath(expandTilde(*value, homeIn(environment)));
    return cleanPath(joined(xdgFolder(environment, "XDG_DATA_HOME", ".local/share"), "KoviRadurevava"));
}

std::string preferencesFile(const std::map<std::string, std::string> &environment)
{
    return joined(xdgFolder(environment, "XDG_CONFIG_HOME", ".config"),
                  "com.brenvald.KoviRadurevavaV2.json");
}

std::string runningExecutable()
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> result;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        result.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return result;
}

bool isValidUtf8(const std::string &text)
{
    // Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
    // nothing past U+10FFFF, no cut-off sequence. A NUL byte is a character.
    const auto *byte = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = byte + text.size();
    while (byte < end) {
        const unsigned char lead = *byte;
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++byte;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - byte < length || byte[1] < low || byte[1] > high)
            return false;
        for (int index = 2; index < length; ++index) {
            if (byte[index] < 0x80 || byte[index] > 0xBF)
                return false;
        }
        byte += length;
    }
    return true;
}

} // namespace LocalPaths
