// kovi-fake-server: one of the loopback fakes as a process of its own, so that a
// benchmark measures the application's memory and CPU without the server's. The
// options are in kUsage below (also printed by --help). The first line of stdout is
// the base URL, printed once the server accepts connections; name=value lines
// follow, then an empty line. Exit 0 after a clean stop, 2 for bad arguments.
#include "fakes/FakeByteHost.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeDriveUploads.h"
#include "fakes/FakeGoogleAuth.h"
#include "fakes/FakeHttpServer.h"
#include "fakes/FaultRuleText.h"
#include "fakes/TestCertificates.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char *kUsage = R"(uso:
  kovi-fake-server bytes  --size N[K|M|G] [--seed N] [--no-ranges]
                          [--validators strong|weak|none] [--md5] [--redirect-host 127.0.0.2]
  kovi-fake-server google [--user EMAIL]... [--file ID:NOME:TAMANHO[:SEMENTE]]... [--no-md5]
                          [--client ID:SEGREDO] [--refuse ERRO] [--no-ranges]
                          [--validators strong|weak|none] [--folder ID:NOME]...
                          [--filled-folder ID:QUANTIDADE]... [--folder-tree ID:PASTAS:ARQUIVOS]...
                          [--uploads keep|digest|count] [--spool PASTA] [--endless-listing]
  opções comuns:          [--host 127.0.0.1] [--tls PASTA] [--rate BYTES_POR_S]
                          [--latency-ms MS] [--fault REGRA]... [--until-signal]

bytes   o mesmo corpo determinístico em qualquer caminho, com intervalos e validadores.
        --md5 imprime md5=; --redirect-host abre um segundo servidor nesse endereço que
        redireciona (302) para o primeiro e imprime redirect=.
google  OAuth (/o/oauth2/auth, /token), /oauth2/v2/userinfo e Drive v3 sob uma base,
        a que KOVI_GOOGLE_ENDPOINT_BASE recebe. Cada usuário sai numa linha
        "user=EMAIL access_token=... refresh_token=..."; cada arquivo numa linha
        "file=ID size=N md5=..." (sem md5 com --no-md5). --refuse faz o passo do
        navegador voltar com error=ERRO (por exemplo access_denied).
        Os envios (upload/drive/v3/files: resumable e multipart) criam arquivos no
        mesmo Drive; --folder cria uma pasta vazia na raiz; --filled-folder cria na
        raiz a pasta ID com QUANTIDADE arquivos pequenos (arquivo-00001, ...);
        --folder-tree cria na raiz a pasta ID com PASTAS subpastas (20 por nível) e
        ARQUIVOS arquivos pequenos repartidos entre elas.
        --uploads diz o que o servidor guarda dos bytes enviados: tudo (keep, o
        padrão, em arquivos temporários em --spool), só o MD5 (digest) ou só o
        tamanho (count). Com --endless-listing nenhuma listagem termina: toda página
        indica uma próxima, e depois do último item os itens voltam do primeiro
        (numa pasta vazia, páginas vazias sem fim).
--rate  limite por resposta (uma conexão). --tls escreve uma CA e um certificado para
        127.0.0.1 na PASTA e imprime ca=. --fault acrescenta uma regra de falha, por
        exemplo "query.alt=media,range-start=3145728,cut=65536" (campos: method, path,
        query.NOME, range-start, skip, times=N|all, status, retry-after, cut, stall,
        rate, latency-ms).
O servidor roda até a entrada padrão fechar; com --until-signal, até SIGTERM ou SIGINT.
Tamanhos aceitam K, M e G (potências de 1024).
)";

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "kovi-fake-server: " << message << "\n" << kUsage;
    std::exit(2);
}

std::int64_t parseSize(const std::string &text)
{
    std::int64_t value = 0;
    const char *end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    std::int64_t unit = 1;
    if (last + 1 == end) {
        switch (*last) {
        case 'K': unit = std::int64_t(1) << 10; break;
        case 'M': unit = std::int64_t(1) << 20; break;
        case 'G': unit = std::int64_t(1) << 30; break;
        default: usageError("tamanho inválido: " + text);
        }
    } else if (last != end) {
        usageError("tamanho inválido: " + text);
    }
    if (error != std::errc() || value < 0 || text.empty())
        usageError("tamanho inválido: " + text);
    return value * unit;
}

struct DriveFileOption
{
    std::string id;
    std::string name;
    std::int64_t size = 0;
    std::uint32_t seed = 1;
};

DriveFileOption parseDriveFile(const std::string &text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    fields.push_back(text.substr(start));
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[1].empty())
        usageError("--file espera ID:NOME:TAMANHO[:SEMENTE]: " + text);
    return {fields[0], fields[1], parseSize(fields[2]),
            fields.size() == 4 ? static_cast<std::uint32_t>(parseSize(fields[3])) : 1u};
}

struct Options
{
    std::string mode;
    std::string host = "127.0.0.1";
    std::string tlsFolder;
    std::int64_t rate = 0;
    int latencyMs = 0;
    std::vector<fakes::FaultRule> faults;
    bool untilSignal = false;
    bool ranges = true;
    std::string validators = "strong";
    // bytes
    std::int64_t size = -1;
    std::uint32_t seed = 1;
    bool md5 = false;
    std::string redirectHost;
    // google
    std::vector<std::string> users;
    std::vector<DriveFileOption> files;
    std::vector<std::pair<std::string, std::int64_t>> filledFolders; // id, item count
    struct FolderTree {
        std::string id;
        std::int64_t folders = 0;
        std::int64_t files = 0;
    };
    std::vector<FolderTree> folderTrees;
    bool driveMd5 = true;
    bool endlessListing = false;
    std::string clientId;
    std::string clientSecret;
    std::string refusal;
    std::vector<std::pair<std::string, std::string>> folders;
    fakes::FakeDriveUploads::Content uploads = fakes::FakeDriveUploads::Content::keep;
    std::string spool;
};

Options parseOptions(int argc, char **argv)
{
    Options options;
    if (argc < 2)
        usageError("falta o tipo de servidor");
    options.mode = argv[1];
    if (options.mode == "--help" || options.mode == "-h") {
        std::cout << kUsage;
        std::exit(0);
    }
    if (options.mode != "bytes" && options.mode != "google")
        usageError("tipo de servidor desconhecido: " + options.mode);
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(option + " precisa de um valor");
            return argv[++i];
        };
        if (option == "--host")
            options.host = value();
        else if (option == "--tls")
            options.tlsFolder = value();
        else if (option == "--rate")
            options.rate = parseSize(value());
        else if (option == "--latency-ms")
            options.latencyMs = static_cast<int>(parseSize(value()));
        else if (option == "--fault") {
            std::string error;
            const std::string text = value();
            auto rule = fakes::parseFaultRule(text, error);
            if (!rule)
                usageError("--fault " + text + ": " + error);
            options.faults.push_back(std::move(*rule));
        } else if (option == "--until-signal")
            options.untilSignal = true;
        else if (option == "--no-ranges")
            options.ranges = false;
        else if (option == "--validators") {
            options.validators = value();
            if (options.validators != "strong" && options.validators != "weak" && options.validators != "none")
                usageError("--validators espera strong, weak ou none");
        } else if (option == "--size" && options.mode == "bytes")
            options.size = parseSize(value());
        else if (option == "--seed")
            options.seed = static_cast<std::uint32_t>(parseSize(value()));
        else if (option == "--md5" && options.mode == "bytes")
            options.md5 = true;
        else if (option == "--redirect-host" && options.mode == "bytes")
            options.redirectHost = value();
        else if (option == "--user" && options.mode == "google")
            options.users.push_back(value());
        else if (option == "--file" && options.mode == "google")
            options.files.push_back(parseDriveFile(value()));
        else if (option == "--endless-listing" && options.mode == "google")
            options.endlessListing = true;
        else if (option == "--filled-folder" && options.mode == "google") {
            const std::string folder = value();
            const std::size_t colon = folder.find(':');
            if (colon == std::string::npos || colon == 0)
                usageError("--filled-folder espera ID:QUANTIDADE");
            options.filledFolders.emplace_back(folder.substr(0, colon), parseSize(folder.substr(colon + 1)));
        } else if (option == "--folder-tree" && options.mode == "google") {
            const std::string tree = value();
            const std::size_t first = tree.find(':');
            const std::size_t second = first == std::string::npos ? first : tree.find(':', first + 1);
            if (first == std::string::npos || first == 0 || second == std::string::npos)
                usageError("--folder-tree espera ID:PASTAS:ARQUIVOS");
            options.folderTrees.push_back({tree.substr(0, first), parseSize(tree.substr(first + 1, second - first - 1)),
                                           parseSize(tree.substr(second + 1))});
        } else if (option == "--no-md5" && options.mode == "google")
            options.driveMd5 = false;
        else if (option == "--client" && options.mode == "google") {
            const std::string client = value();
            const std::size_t colon = client.find(':');
            if (colon == std::string::npos || colon == 0)
                usageError("--client espera ID:SEGREDO");
            options.clientId = client.substr(0, colon);
            options.clientSecret = client.substr(colon + 1);
        } else if (option == "--refuse" && options.mode == "google")
            options.refusal = value();
        else if (option == "--folder" && options.mode == "google") {
            const std::string folder = value();
            const std::size_t colon = folder.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == folder.size())
                usageError("--folder espera ID:NOME");
            options.folders.emplace_back(folder.substr(0, colon), folder.substr(colon + 1));
        } else if (option == "--uploads" && options.mode == "google") {
            const std::string kind = value();
            if (kind == "keep")
                options.uploads = fakes::FakeDriveUploads::Content::keep;
            else if (kind == "digest")
                options.uploads = fakes::FakeDriveUploads::Content::digest;
            else if (kind == "count")
                options.uploads = fakes::FakeDriveUploads::Content::count;
            else
                usageError("--uploads espera keep, digest ou count");
        } else if (option == "--spool" && options.mode == "google")
            options.spool = value();
        else
            usageError("opção desconhecida para " + options.mode + ": " + option);
    }
    if (options.mode == "bytes" && options.size < 0)
        usageError("bytes precisa de --size");
    if (!options.redirectHost.empty() && !options.tlsFolder.empty())
        usageError("--redirect-host e --tls não combinam: o certificado só nomeia 127.0.0.1");
    return options;
}

void applyCommonFaults(fakes::FakeHttpServer &server, const Options &options)
{
    if (options.rate > 0)
        server.setBodyFaults({.bytesPerSecond = options.rate});
    if (options.latencyMs > 0)
        server.setLatency(std::chrono::milliseconds(options.latencyMs));
    for (const fakes::FaultRule &rule : options.faults)
        server.addFault(rule);
}

// Blocks until stdin reaches its end (unless told to ignore it) or a signal comes.
void waitForTheEnd(bool untilSignal)
{
    std::vector<pollfd> watched = {{g_signalPipe[0], POLLIN, 0}};
    if (!untilSignal)
        watched.push_back({STDIN_FILENO, POLLIN, 0});
    char buffer[4096];
    while (true) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents)
            return;
        if (watched.size() > 1 && watched[1].revents) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return;
        }
    }
}

// The server's certificate and key, and the CA file a client must trust.
std::optional<fakes::FakeTls> tlsFor(const Options &options, std::string &caFile)
{
    if (options.tlsFolder.empty())
        return std::nullopt;
    fakes::TestCertificates certificates;
    if (!fakes::writeTestCertificates(options.tlsFolder, certificates))
        usageError("não foi possível escrever os certificados em " + options.tlsFolder);
    caFile = certificates.caFile;
    return fakes::FakeTls{certificates.certFile, certificates.keyFile};
}

}

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::string caFile;
    const auto tls = tlsFor(options, caFile);
    fakes::FakeHttpServer server(tls);
    applyCommonFaults(server, options);
    std::vector<std::string> info;
    if (tls)
        info.push_back("ca=" + caFile);

    std::unique_ptr<fakes::FakeByteHost> byteHost;
    std::unique_ptr<fakes::FakeGoogleAuth> auth;
    std::unique_ptr<fakes::FakeDrive> drive;
    std::unique_ptr<fakes::FakeDriveUploads> uploads;
    std::unique_ptr<fakes::FakeHttpServer> redirectServer;
    std::unique_ptr<fakes::FakeRedirectHost> redirectHost;
    const bool ranges = options.ranges;

    if (options.mode == "bytes") {
        byteHost = std::make_unique<fakes::FakeByteHost>(server, fakes::patternBytes(options.size, options.seed));
        byteHost->setRangeSupport(ranges);
        byteHost->setValidators(options.validators == "strong" ? fakes::FakeByteHost::Validators::strong
                                : options.validators == "weak" ? fakes::FakeByteHost::Validators::weak
                                                               : fakes::FakeByteHost::Validators::none);
    } else {
        auth = std::make_unique<fakes::FakeGoogleAuth>(server);
        drive = std::make_unique<fakes::FakeDrive>(server);
        fakes::FakeGoogleAuth *tokens = auth.get();
        drive->setAccessTokenCheck([tokens](const std::string &token) { return tokens->isValidAccessToken(token); });
        drive->setRangeSupport(ranges);
        drive->setEntityTags(options.validators == "strong" ? fakes::FakeDrive::EntityTags::strong
                             : options.validators == "weak" ? fakes::FakeDrive::EntityTags::weak
                                                            : fakes::FakeDrive::EntityTags::none);
        if (!options.clientId.empty())
            auth->setClient(options.clientId, options.clientSecret);
        auth->setAuthorizationError(options.refusal);
        for (std::size_t i = 0; i < options.users.size(); ++i) {
            fakes::FakeGoogleUser user;
            user.id = std::to_string(1000000001 + i);
            user.email = options.users[i];
            user.name = "Pessoa " + std::to_string(i + 1);
            if (i == 0)
                auth->setUser(user);
            else
                auth->addUser(user);
        }
        const std::vector<std::string> emails =
            options.users.empty() ? std::vector<std::string>{fakes::FakeGoogleUser().email} : options.users;
        for (std::size_t i = 0; i < emails.size(); ++i) {
            const std::string refresh = "1//fake-server-refresh-" + std::to_string(i + 1);
            auth->addRefreshToken(refresh, emails[i]);
            info.push_back("user=" + emails[i] + " access_token=" + auth->issueAccessToken(emails[i])
                           + " refresh_token=" + refresh);
        }
        uploads = std::make_unique<fakes::FakeDriveUploads>(
            server, *drive, fakes::FakeDriveUploads::Options{options.uploads, options.spool});
        for (const auto &[id, name] : options.folders)
            drive->addFolder(id, name, "root");
        for (const DriveFileOption &file : options.files) {
            drive->addFile(file.id, file.name, "root", fakes::patternBytes(file.size, file.seed)).reportsMd5 =
                options.driveMd5;
        }
        for (const Options::FolderTree &tree : options.folderTrees) {
            drive->addFolder(tree.id, "Pasta " + tree.id, "root");
            const std::int64_t folders = std::max<std::int64_t>(1, tree.folders);
            for (std::int64_t f = 0; f < tree.folders; ++f) {
                const std::string parent = f < 20 ? tree.id : tree.id + "-d" + std::to_string((f - 20) / 20);
                drive->addFolder(tree.id + "-d" + std::to_string(f), "Pasta " + std::to_string(f), parent);
            }
            for (std::int64_t i = 0; i < tree.files; ++i) {
                const std::string parent =
                    tree.folders > 0 ? tree.id + "-d" + std::to_string(i % folders) : tree.id;
                const std::string name = "arquivo-" + std::to_string(i) + ".bin";
                drive->addFile(tree.id + "-f" + std::to_string(i), name, parent, fakes::bytesOf(name)).reportsMd5 =
                    options.driveMd5;
            }
        }
        drive->setEndlessListing(options.endlessListing);
        for (const auto &[folderId, count] : options.filledFolders) {
            drive->addFolder(folderId, "Pasta " + folderId, "root");
            for (std::int64_t i = 1; i <= count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "arquivo-%05lld.bin", static_cast<long long>(i));
                drive->addFile(folderId + "-" + std::to_string(i), name, folderId, fakes::bytesOf(name)).reportsMd5 =
                    options.driveMd5;
            }
        }
    }

    if (!server.start(options.host)) {
        std::cerr << "kovi-fake-server: não foi possível escutar em " << options.host << "\n";
        return 1;
    }
    if (!options.redirectHost.empty()) {
        redirectServer = std::make_unique<fakes::FakeHttpServer>();
        redirectHost = std::make_unique<fakes::FakeRedirectHost>(*redirectServer, server.baseUrl());
        if (!redirectServer->start(options.redirectHost)) {
            std::cerr << "kovi-fake-server: não foi possível escutar em " << options.redirectHost << "\n";
            return 1;
        }
        info.push_back("redirect=" + redirectServer->baseUrl());
    }
    std::cout << server.baseUrl() << std::endl;

    if (byteHost) {
        info.push_back("size=" + std::to_string(options.size));
        if (options.md5)
            info.push_back("md5=" + byteHost->content()->md5Hex());
    }
    if (drive) {
        for (const DriveFileOption &file : options.files) {
            std::string line = "file=" + file.id + " size=" + std::to_string(file.size);
            if (options.driveMd5)
                line += " md5=" + drive->item(file.id)->content->md5Hex();
            info.push_back(line);
        }
    }
    for (const std::string &line : info)
        std::cout << line << "\n";
    std::cout << std::endl;

    waitForTheEnd(options.untilSignal);
    if (redirectServer)
        redirectServer->stop();
    server.stop();
    return 0;
}
