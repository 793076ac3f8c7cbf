#include "MediaLink.h"

#include "MCPToolError.h"
#include "ToolArguments.h"

#include <QUrl>

#include <array>
#include <map>

namespace MediaLink {
namespace {

constexpr std::array cloudHosts{"drive.google.com", "docs.google.com", "dropbox.com",
                                "onedrive.live.com", "1drv.ms",        "sharepoint.com"};
constexpr std::array mediaHosts{"youtube.com",   "youtu.be",    "instagram.com",
                                "tiktok.com",    "twitter.com", "x.com"};

template <typename List>
bool listHolds(const List &list, const std::string &host)
{
    for (const std::string entry : list) {
        if (host == entry)
            return true;
        if (host.size() > entry.size() + 1
            && host.compare(host.size() - entry.size(), entry.size(), entry) == 0
            && host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

QUrl parsed(const std::string &link)
{
    return QUrl(QString::fromStdString(link), QUrl::StrictMode);
}

} // namespace

std::string validateLink(const std::string &url)
{
    std::string link = ToolArguments::trimWhitespace(url);
    if (link.empty())
        throw MCPToolError("Informe o link do vídeo ou do arquivo.");
    if (link.front() == '-')
        throw MCPToolError("Link inválido.");
    if (link.find("://") == std::string::npos)
        link = "https://" + link;
    const QUrl address = parsed(link);
    if (!address.isValid())
        throw MCPToolError("Link inválido. Confira se copiou o endereço inteiro.");
    const QString scheme = address.scheme().toLower();
    const QString host = address.host();
    if ((scheme != u"http" && scheme != u"https") || host.isEmpty())
        throw MCPToolError("Link não suportado ("
                           + (host.isEmpty() ? std::string("sem site") : host.toStdString())
                           + "): use um endereço http ou https.");
    return link;
}

std::string hostOf(const std::string &validatedLink)
{
    return parsed(validatedLink).host().toLower().toStdString();
}

Kind linkKind(const std::string &lowerCasedHost)
{
    if (listHolds(cloudHosts, lowerCasedHost))
        return Kind::cloud;
    if (listHolds(mediaHosts, lowerCasedHost))
        return Kind::media;
    return Kind::unsupported;
}

std::string percentEncoded(const std::string &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const unsigned char byte : text) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_'
            || byte == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(byte));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string appRequestURL(RequestKind kind,
                          const std::vector<std::pair<std::string, std::string>> &items)
{
    std::string url = kind == RequestKind::download ? "kovidownloader://download?"
                                                    : "kovidownloader://link?";
    bool first = true;
    for (const auto &[name, value] : items) {
        if (!first)
            url += '&';
        first = false;
        url += percentEncoded(name) + '=' + percentEncoded(value);
    }
    return url;
}

std::string formatArgument(const std::string &lowerCased)
{
    static const std::map<std::string, std::string> table{
        {"mp4", "video"}, {"video", "video"}, {"mp3", "audio"}, {"audio", "audio"}};
    const auto found = table.find(lowerCased);
    return found == table.end() ? std::string() : found->second;
}

std::string qualityArgument(const std::string &lowerCased)
{
    static const std::map<std::string, std::string> table{
        {"best", "best"}, {"melhor", "best"}, {"1080", "1080"}, {"1080p", "1080"},
        {"720", "720"},   {"720p", "720"},    {"480", "480"},   {"480p", "480"},
        {"360", "360"},   {"360p", "360"}};
    const auto found = table.find(lowerCased);
    return found == table.end() ? std::string() : found->second;
}

} // namespace MediaLink
