#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A home reached through a link (HOME=<root>/casa-link -> <root>/casa) with the
// things an upload asked from outside must never carry, and the table of paths
// into it that the application's control socket and kovi-mcp both judge: each
// refused without asking anyone, with its reason, or let through. Plain POSIX,
// for both test programs.
namespace kovi::test {

class UploadPathFixture {
public:
    // Builds everything inside `root`, an empty folder of the test.
    explicit UploadPathFixture(std::string root) : m_root(std::move(root))
    {
        folder("casa");
        ::symlink((m_root + "/casa").c_str(), (m_root + "/casa-link").c_str());
        folder("casa/.ssh");
        file("casa/.ssh/id_rsa", 0600);
        folder("casa/Documentos");
        folder("casa/Documentos/projeto");
        file("casa/Documentos/relatorio.txt", 0600);
        file("casa/Documentos/projeto/.env", 0600);
        folder("casa/Documentos/projeto/.git");
        file("casa/Documentos/projeto/.git/config", 0600);
        file("casa/Documentos/trancado.txt", 0000);
        ::mkfifo((m_root + "/casa/Documentos/fila").c_str(), 0600);
        link("casa/Documentos/chave", m_root + "/casa/.ssh/id_rsa");
        link("casa/Documentos/zero", "/dev/zero");
        link("casa/Documentos/ambiente", "/proc/self/environ");
        link("casa/Documentos/para-trancado", m_root + "/casa/Documentos/trancado.txt");
    }

    // The home as the environment names it: through the link.
    std::string home() const { return m_root + "/casa-link"; }
    // "$HOME", "$REAL" (the home's real place) and "$ROOT" (the folder holding it) expanded.
    std::string path(const std::string &pattern) const
    {
        for (const auto &[name, value] : {std::pair<std::string, std::string>{"$HOME", home()},
                                          {"$REAL", m_root + "/casa"},
                                          {"$ROOT", m_root}}) {
            if (pattern.rfind(name, 0) == 0)
                return value + pattern.substr(name.size());
        }
        return pattern;
    }

private:
    void folder(const std::string &relative) const { ::mkdir((m_root + "/" + relative).c_str(), 0700); }
    void file(const std::string &relative, mode_t mode) const
    {
        const int descriptor = ::open((m_root + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (descriptor >= 0) {
            [[maybe_unused]] const ssize_t wrote = ::write(descriptor, "x", 1);
            ::fchmod(descriptor, mode);
            ::close(descriptor);
        }
    }
    void link(const std::string &relative, const std::string &target) const
    {
        ::symlink(target.c_str(), (m_root + "/" + relative).c_str());
    }

    std::string m_root;
};

struct UploadPathCase {
    const char *path;   // a pattern of UploadPathFixture::path
    const char *reason; // the end of the refusal; null: the path may go (after the user's yes)
};

inline constexpr UploadPathCase uploadPathCases[] = {
    // The home's secrets, however the path reaches them.
    {"$REAL/.ssh/id_rsa", "é um item oculto da pasta pessoal"},
    {"$HOME/.ssh/id_rsa", "é um item oculto da pasta pessoal"},
    {"$REAL/Documentos/chave", "é um item oculto da pasta pessoal"},
    {"$REAL/Documentos/projeto/.env", "é um item oculto da pasta pessoal"},
    {"$REAL/Documentos/projeto/.git/config", "é um item oculto da pasta pessoal"},
    // The whole home, and what holds it.
    {"$REAL", "é a pasta pessoal inteira"},
    {"$HOME", "é a pasta pessoal inteira"},
    {"$ROOT", "contém a pasta pessoal inteira"},
    {"/", "é a pasta raiz do sistema inteira"},
    // What is no file of the user's, or can never be read to its end.
    {"/proc/self/environ", "é um item do sistema (como /proc ou /sys)"},
    {"$REAL/Documentos/ambiente", "é um item do sistema (como /proc ou /sys)"},
    {"/dev/zero", "este caminho é um dispositivo."},
    {"$REAL/Documentos/zero", "este caminho é um dispositivo."},
    {"$REAL/Documentos/fila", "este caminho é um pipe (FIFO)."},
    {"$REAL/Documentos/trancado.txt", "não tem permissão para ler esse item."},
    {"$REAL/Documentos/para-trancado", "não tem permissão para ler esse item."},
    // The user's own files and folders.
    {"$REAL/Documentos/relatorio.txt", nullptr},
    {"$HOME/Documentos/relatorio.txt", nullptr},
    {"$REAL/Documentos/projeto", nullptr},
};

}
