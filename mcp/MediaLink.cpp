/*
 * Checks, classifies and re-encodes links as pure text work, with constant tables as its only
 * state. validateLink tidies the text and runs it through the strict parser; hostOf and
 * cloudLinkRefusal parse the returned text again, so they count on it having passed. The
 * lower-cased host selects the kind of link, and a cloud link is then judged further by its path,
 * query, user and port. appRequestURL packs the outcome into an address of the application's own
 * scheme. A bad link is thrown as MCPToolError, while a cloud refusal is returned as text for the
 * caller to throw.
 */
#include "MediaLink.h"

#include "MCPToolError.h"
#include "ToolArguments.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <map>
#include <optional>

namespace MediaLink {
namespace {

constexpr std::array cloudHosts{"drive.google.com", "docs.google.com", "dropbox.com",
                                "onedrive.live.com", "1drv.ms",        "sharepoint.com"};
constexpr std::array mediaHosts{"youtube.com",   "youtu.be",    "instagram.com",
                                "tiktok.com",    "twitter.com", "x.com"};

// Matches an entry itself or a subdomain of it. The comparison is byte for byte, so the host must
// already be in lower case.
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

// Bytes from 0x80 up pass, so a host written with non-ASCII letters is accepted. The parameter is
// unsigned because a plain char could make those bytes negative and fail the comparison.
bool isHostCharacter(unsigned char character)
{
    return character >= 0x80 || g_ascii_isalnum(character) || character == '-' || character == '_';
}

// A name of the DNS: dot-separated labels, none empty, none starting or ending
// with a hyphen (a single trailing dot is the root). Address literals in
// brackets were checked by the parser already.
bool isWellFormedHost(const std::string &host)
{
    // An empty host passes so that validateLink can answer it with its own message. A colon here
    // belongs to an IPv6 literal, as the parser has already split off the port.
    if (host.empty() || host.find(':') != std::string::npos)
        return true;
    const std::string name = host.back() == '.' ? host.substr(0, host.size() - 1) : host;
    std::size_t start = 0;
    while (true) {
        // With no dot left, npos is cut down to the length, so the last label goes through the
        // same checks. In "a..b" the second round finds the dot at its own start, and the empty
        // label refuses the name.
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::string label = name.substr(start, dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-')
            return false;
        for (const unsigned char character : label) {
            if (!isHostCharacter(character))
                return false;
        }
        if (dot == name.size())
            return true;
        start = dot + 1;
    }
}

// Only the characters RFC 3986 allows anywhere in a URI, and any non-ASCII
// character (an address as people paste it); spaces and controls are refused.
bool holdsOnlyURICharacters(const std::string &link)
{
    static constexpr std::string_view punctuation = "-._~:/?#[]@!$&'()*+,;=%";
    for (const unsigned char character : link) {
        if (character < 0x80 && !g_ascii_isalnum(character)
            && punctuation.find(static_cast<char>(character)) == std::string_view::npos)
            return false;
    }
    return true;
}

// The host exactly as written between "//" and the path, without the user part.
std::string writtenHost(const std::string &link)
{
    const std::size_t slashes = link.find("//");
    if (slashes == std::string::npos)
        return {};
    const std::size_t authorityStart = slashes + 2;
    const std::size_t authorityEnd = std::min(link.find_first_of("/?#", authorityStart), link.size());
    const std::string authority = link.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

struct ParsedLink {
    bool valid = false;
    std::string scheme;
    std::string host;
    bool hasUser = false;
    // -1 means that the link writes no port.
    int port = -1;
    std::string path;  // as written (escapes kept)
    std::string query; // as written; empty when there is none
};

// Strict parsing: what the RFC refuses is refused, and so is a host that names
// no machine. Path, query and fragment stay as written (their escapes are the
// site's business).
ParsedLink parsed(const std::string &link)
{
    ParsedLink result;
    if (!holdsOnlyURICharacters(link) || writtenHost(link).find('%') != std::string::npos)
        return result;
    // Path and query must stay encoded: queryValue splits on "&" and "=" before decoding, and an
    // early decoding would turn "%26" inside a value into a separator.
    const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY
                                              | G_URI_FLAGS_ENCODED_FRAGMENT | G_URI_FLAGS_NON_DNS);
    GUri *uri = g_uri_parse(link.c_str(), flags, nullptr);
    if (!uri)
        return result;
    // These pointers belong to the GUri and may be null for an absent part, so they are copied
    // into strings before the unref below.
    const char *scheme = g_uri_get_scheme(uri);
    const char *host = g_uri_get_host(uri);
    const char *user = g_uri_get_userinfo(uri);
    const char *path = g_uri_get_path(uri);
    const char *query = g_uri_get_query(uri);
    result.scheme = scheme ? scheme : "";
    result.host = host ? host : "";
    result.hasUser = user && *user;
    result.port = g_uri_get_port(uri);
    result.path = path ? path : "";
    result.query = query ? query : "";
    g_uri_unref(uri);
    // Decided last, so the other fields can be filled while valid is still false; a caller that
    // needs a checked link must look at valid first.
    result.valid = isWellFormedHost(result.host);
    return result;
}

// Percent-escapes decoded; the text as written when it holds an escape that
// does not decode (a NUL, say).
std::string decoded(const std::string &text)
{
    // GLib allocates the result, which is why it is copied and freed here. A "+" stays a "+"; it
    // is not read as a space.
    char *plain = g_uri_unescape_string(text.c_str(), nullptr);
    if (!plain)
        return text;
    std::string result(plain);
    g_free(plain);
    return result;
}

bool isDriveIdCharacter(char character)
{
    return g_ascii_isalnum(character) || character == '-' || character == '_';
}

// `marker` followed somewhere in the path by an id of at least 10 characters.
bool holdsIdAfter(const std::string &path, const std::string &marker)
{
    // Tries each occurrence, since an early one may be followed by something short. Moving on by
    // one character lets matches share a slash: in "/d/d/0123456789" the first run is only "d",
    // the second has 10 characters and succeeds.
    for (std::size_t at = path.find(marker); at != std::string::npos; at = path.find(marker, at + 1)) {
        std::size_t length = 0;
        while (at + marker.size() + length < path.size() && isDriveIdCharacter(path[at + marker.size() + length]))
            ++length;
        if (length >= 10)
            return true;
    }
    return false;
}

// The decoded value of the first query item named exactly `name`; empty for an
// item without "=", none when there is no such item.
std::optional<std::string> queryValue(const std::string &query, const std::string &name)
{
    // The last item ends at the length of the query, so start becomes length + 1 and the loop
    // stops. For "a=1&id=x%26y" and the name "id", the second item starts at 4 and yields "x&y".
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        // Without "=", equals is npos and substr takes the whole item as the name. The first match
        // wins, even when a later duplicate holds a better value.
        if (!item.empty() && decoded(item.substr(0, equals)) == name)
            return equals == std::string::npos ? std::string() : decoded(item.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

// Separators alone, as in "?&&", do not count as a query.
bool hasQueryItem(const std::string &query)
{
    return query.find_first_not_of('&') != std::string::npos;
}

// A Google Drive file or folder: /d/<id>, /folders/<id> or ?id=<id>.
bool namesDriveItem(const ParsedLink &link)
{
    // Exact hosts only, unlike linkKind: a subdomain of these is still classed as cloud, but
    // cloudLinkRefusal then refuses it.
    if (link.host != "drive.google.com" && link.host != "docs.google.com")
        return false;
    const std::string path = decoded(link.path);
    if (holdsIdAfter(path, "/d/") || holdsIdAfter(path, "/folders/"))
        return true;
    const std::optional<std::string> id = queryValue(link.query, "id");
    // The length is counted in characters, not bytes, and the id may hold any character here,
    // while an id in the path is limited to letters, digits, "-" and "_".
    return id && g_utf8_strlen(id->c_str(), static_cast<gssize>(id->size())) >= 10;
}

// Only a missing port or 443 is accepted, whatever the scheme, so an http link that spells out
// ":80" fails too.
bool isOwnPortAndNoUser(const ParsedLink &link)
{
    return !link.hasUser && (link.port == -1 || link.port == 443);
}

// SharePoint needs a subdomain: "sharepoint.com" alone is shorter than the 15 characters of the
// suffix and fails. A bare host with neither path nor query names no share and fails as well.
bool isOneDriveShare(const ParsedLink &link)
{
    const std::string sharePoint = ".sharepoint.com";
    const bool host = link.host == "1drv.ms" || link.host == "onedrive.live.com"
        || (link.host.size() > sharePoint.size()
            && link.host.compare(link.host.size() - sharePoint.size(), sharePoint.size(), sharePoint) == 0);
    return host && isOwnPortAndNoUser(link) && ((!link.path.empty() && link.path != "/") || hasQueryItem(link.query));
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
    const ParsedLink address = parsed(link);
    if (!address.valid)
        throw MCPToolError("Link inválido. Confira se copiou o endereço inteiro.");
    // Only these copies are lower-cased; the returned link keeps the spelling of the user, since
    // paths and queries can be case-sensitive.
    const std::string scheme = ToolArguments::lowerCased(address.scheme);
    const std::string host = ToolArguments::lowerCased(address.host);
    if ((scheme != "http" && scheme != "https") || host.empty())
        throw MCPToolError("Link não suportado (" + (host.empty() ? std::string("sem site") : host)
                           + "): use um endereço http ou https.");
    return link;
}

std::string hostOf(const std::string &validatedLink)
{
    return ToolArguments::lowerCased(parsed(validatedLink).host);
}

// Expects the result of hostOf: "m.youtube.com" is media, "example.org" is unsupported.
Kind linkKind(const std::string &lowerCasedHost)
{
    if (listHolds(cloudHosts, lowerCasedHost))
        return Kind::cloud;
    if (listHolds(mediaHosts, lowerCasedHost))
        return Kind::media;
    return Kind::unsupported;
}

std::string cloudLinkRefusal(const std::string &validatedLink)
{
    ParsedLink link = parsed(validatedLink);
    link.host = ToolArguments::lowerCased(link.host);
    // For Dropbox any path will do, even none; only the user part and the port are checked.
    const bool dropbox = listHolds(std::array{"dropbox.com"}, link.host);
    if (namesDriveItem(link) || (dropbox && isOwnPortAndNoUser(link)) || isOneDriveShare(link))
        return {};
    const bool drive = listHolds(std::array{"drive.google.com", "docs.google.com"}, link.host);
    // OneDrive is the fallback name, which is right only because the caller passes links that
    // linkKind classed as cloud.
    const std::string service = drive ? "Google Drive" : dropbox ? "Dropbox" : "OneDrive";
    return "Este link do " + service + " (" + link.host
        + ") não leva a um arquivo ou pasta compartilhado, e o Kovi só abre a janela 'Baixar por link' para "
          "esses. Use o link de compartilhamento do arquivo ou da pasta (\"Compartilhar\" > \"Copiar link\").";
}

// Works on bytes, so a multi-byte character becomes several escapes: "ã" is C3 A3 in UTF-8 and
// gives "%C3%A3". The unsigned type keeps byte >> 4 within 0 to 15, the range of the hex table.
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

// The empty text can stand for "not found" because no entry of the table maps to it. Keys are
// matched exactly, so the caller lower-cases first.
std::string formatArgument(const std::string &lowerCased)
{
    static const std::map<std::string, std::string> table{
        {"mp4", "video"}, {"video", "video"}, {"mp3", "audio"}, {"audio", "audio"}};
    const auto found = table.find(lowerCased);
    return found == table.end() ? std::string() : found->second;
}

// Several spellings share one value, so "1080p" and "1080" produce the same request; a height
// outside the table, such as "1440p", gives the empty text.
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
