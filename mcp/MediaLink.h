#pragma once

#include <string>
#include <utility>
#include <vector>

// The pure parts of the media-link tool: checking a link, telling what kind of
// site it names, and building the application's request URL.
namespace MediaLink {

enum class Kind { cloud, media, unsupported };
enum class RequestKind { download, link };

// Returns the link to send (trimmed, "https://" added when it has no scheme) or
// throws MCPToolError.
std::string validateLink(const std::string &url);

// The host, lower-cased, of a link that validateLink accepted.
std::string hostOf(const std::string &validatedLink);

Kind linkKind(const std::string &lowerCasedHost);

// For a cloud link that validateLink accepted: empty when the application opens
// its "Baixar por link" window for it (its own recognition of Google Drive,
// Dropbox and OneDrive share links), else the text telling why it would not.
// A link the application would ignore is never reported as opened.
std::string cloudLinkRefusal(const std::string &validatedLink);

std::string appRequestURL(RequestKind kind,
                          const std::vector<std::pair<std::string, std::string>> &items);

// Every byte but the unreserved characters of RFC 3986 is percent-encoded, so
// "+", "&", "=" and "%" inside a value reach the application intact.
std::string percentEncoded(const std::string &text);

// "mp4"/"video" -> "video", "mp3"/"audio" -> "audio"; empty when not in the table.
std::string formatArgument(const std::string &lowerCased);
// "best"/"melhor" -> "best", "1080"/"1080p" -> "1080", ...; empty when not in the table.
std::string qualityArgument(const std::string &lowerCased);

} // namespace MediaLink
