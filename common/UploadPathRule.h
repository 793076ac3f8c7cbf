#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// The local paths that an upload asked from outside the window may name: one
// rule for the application's control socket and for kovi-mcp, so that no
// client of the socket gets further than kovi-mcp does. The caller may act for
// content the user never read (a web page, a document), so these are refused
// outright, before the user is asked anything: the whole system, the home
// itself and every folder that holds it, anything hidden at any depth of the
// home (~/.ssh, ~/.config, a project's .env: where keys and passwords live, and
// what folder uploads leave out), the kernel's live files (/proc, /sys),
// devices, pipes and sockets (a read that never ends or never starts), and
// what this user may not read. Links are resolved first and the place they lead
// to is judged, as is the name written; the home is compared by its real place
// too, so a home reached through a link protects the same files.
// Paths are byte strings, as the system keeps them.
namespace UploadPathRule {

// What a path names once its links are followed.
enum class Kind { missing, regularFile, folder, kernelItem, device, pipe, socket };

// "." and ".." components, repeated and trailing slashes removed; the root has no parent.
inline std::string tidy(const std::string &path)
{
    if (path.empty())
        return path;
    std::string clean = std::filesystem::path(path).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

// Every link resolved; components that do not exist stay as written.
inline std::string resolved(const std::string &path)
{
    // A path longer than the system allows names no file; this also bounds the
    // recursion to a few thousand components.
    if (path.empty() || path.size() > PATH_MAX)
        return path;
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        std::string result(real);
        std::free(real);
        return result;
    }
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/")
        return path;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string parentResolved = resolved(parent);
    const std::string last = path.substr(slash + 1);
    return parentResolved.back() == '/' ? parentResolved + last : parentResolved + "/" + last;
}

inline bool isKernelFileSystem(const std::string &path)
{
    // configfs has no constant in the kernel's public header.
    constexpr unsigned long configFileSystem = 0x62656570;
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case configFileSystem:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case BINFMTFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

inline Kind kindOf(const std::string &path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return Kind::missing;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        if (isKernelFileSystem(path))
            return Kind::kernelItem;
        return S_ISREG(info.st_mode) ? Kind::regularFile : Kind::folder;
    }
    if (S_ISFIFO(info.st_mode))
        return Kind::pipe;
    if (S_ISSOCK(info.st_mode))
        return Kind::socket;
    return Kind::device;
}

// Whether this user may read the file, or list and enter the folder. The
// superuser may read anything; for it, what the item's mode lets nobody read
// counts as unreadable.
inline bool isReadable(const std::string &path, Kind kind)
{
    const int wanted = kind == Kind::folder ? R_OK | X_OK : R_OK;
    if (::faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) != 0)
        return false;
    struct stat info {};
    return ::geteuid() != 0 || (::stat(path.c_str(), &info) == 0 && (info.st_mode & 0444) != 0);
}

// Where a tidy absolute path stands to a tidy absolute home, most telling first.
enum class Place { ordinary, hiddenInHome, holdsHome, home, root };

inline Place placeOf(const std::string &path, const std::string &home)
{
    if (path == "/")
        return Place::root;
    if (path == home)
        return Place::home;
    if (home.size() > path.size() && home.compare(0, path.size(), path) == 0 && home[path.size()] == '/')
        return Place::holdsHome;
    const std::string inside = home == "/" ? home : home + "/";
    if (path.size() <= inside.size() || path.compare(0, inside.size(), inside) != 0)
        return Place::ordinary;
    // Every component below the home: ".env" deep in a project counts as much as ~/.ssh.
    for (std::size_t at = inside.size(); at < path.size();) {
        if (path[at] == '.')
            return Place::hiddenInHome;
        const std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return Place::ordinary;
}

// Why `path` (absolute) may not be uploaded, or none; `home` is the home folder
// as the environment names it. A path at which nothing exists is not refused
// here: the caller reports it as missing.
inline std::optional<std::string> refusal(const std::string &path, const std::string &home)
{
    const std::string written = tidy(path);
    const std::string real = resolved(written);
    const std::string homeWritten = tidy(home);
    const std::string homeReal = resolved(homeWritten);
    const std::string shown = written == real ? written : written + " (que leva a " + real + ")";

    Place place = Place::ordinary;
    for (const Place seen : {placeOf(real, homeReal), placeOf(written, homeWritten), placeOf(written, homeReal),
                             placeOf(real, homeWritten)}) {
        if (seen > place)
            place = seen;
    }
    switch (place) {
    case Place::root:
        return "Não envio " + shown + ": é a pasta raiz do sistema inteira. Escolha arquivos ou pastas específicos.";
    case Place::home:
        return "Não envio " + shown + ": é a pasta pessoal inteira. Escolha arquivos ou pastas específicos.";
    case Place::holdsHome:
        return "Não envio " + shown + ": contém a pasta pessoal inteira. Escolha arquivos ou pastas específicos.";
    case Place::hiddenInHome:
        return "Não envio " + shown
            + ": é um item oculto da pasta pessoal ou fica dentro de um (como ~/.ssh, arquivos .env, perfis de "
              "navegador ou chaveiros), onde ficam senhas e chaves.";
    case Place::ordinary:
        break;
    }

    const Kind kind = kindOf(real);
    switch (kind) {
    case Kind::missing:
        return std::nullopt;
    case Kind::kernelItem:
        return "Não envio " + shown + ": é um item do sistema (como /proc ou /sys), não um arquivo seu.";
    case Kind::device:
    case Kind::pipe:
    case Kind::socket: {
        const char *what = kind == Kind::pipe ? "um pipe (FIFO)" : kind == Kind::socket ? "um soquete" : "um dispositivo";
        return "Não envio " + shown + ": só arquivos comuns e pastas vão ao Drive, e este caminho é " + what + ".";
    }
    case Kind::regularFile:
    case Kind::folder:
        break;
    }
    if (!isReadable(real, kind))
        return "Não envio " + shown + ": este usuário não tem permissão para ler esse item.";
    return std::nullopt;
}

}
