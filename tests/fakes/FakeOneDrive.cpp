/*
 * Answers for several Microsoft hosts from one catch-all handler that picks the behaviour by Host
 * header and path. A consumer download takes three requests: token() issues a token, shares()
 * checks it and resolves the encoded link to an item with a download address, and serve() sends
 * the bytes found through that address. A SharePoint link goes through sharePoint(), which
 * redirects to a download address on the same host. Shares, links, valid tokens, counters and the
 * log are guarded by one mutex; the share or link being answered is copied out, so its body is
 * sent without the lock.
 */
#include "fakes/FakeOneDrive.h"

#include "fakes/RangedBody.h"
#include "fakes/ShareHostHttp.h"

#include <nlohmann/json.hpp>

#include <openssl/evp.h>

#include <cctype>
#include <optional>

namespace fakes {

namespace {

// RFC 4648 URL-safe Base64 without padding, as the shares endpoint takes a link.
std::optional<std::string> base64UrlDecoded(std::string text)
{
    // Maps the URL-safe letters back to the standard alphabet. "+", "/" and "=" are rejected like
    // other foreign characters, so an already padded text gives nullopt.
    for (char &c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // EVP_DecodeBlock takes whole groups of four characters, so the dropped padding is put back.
    while (text.size() % 4 != 0)
        text += '=';
    std::string out(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                       reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes, which must be cut off again. "YWI"
    // becomes "YWI=", decodes to length 3, and less one padding character leaves the two bytes
    // "ab".
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

void sendGraphError(httplib::Response &response, int status, const std::string &code, const std::string &message)
{
    response.status = status;
    response.set_content(nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump(), "application/json");
}

}

FakeOneDrive::FakeOneDrive(FakeHttpServer &server, std::string appId)
    : m_server(server)
    , m_appId(std::move(appId))
{
    // The handler captures this, so the fake must outlive the serving of requests. httplib also
    // passes HEAD requests to Get handlers, which is how the HEAD cases in sharePoint() are
    // reached.
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response);
    };
    server.server().Get(".*", handler);
    server.server().Post(".*", handler);
}

std::vector<std::string> FakeOneDrive::hostNames()
{
    return {"1drv.ms",      "onedrive.live.com",         tokenHost,       contentHost, sharePointHost,
            "login.live.com", "login.microsoftonline.com", "account.live.com"};
}

void FakeOneDrive::addShare(FakeOneDriveShare share)
{
    std::lock_guard lock(m_mutex);
    m_shares.push_back(std::move(share));
}

void FakeOneDrive::addSharePointLink(FakeSharePointLink link)
{
    std::lock_guard lock(m_mutex);
    m_sharePoint.push_back(std::move(link));
}

// The number for the next token is kept, so a token issued afterwards never equals an expired one.
void FakeOneDrive::expireTokens()
{
    std::lock_guard lock(m_mutex);
    m_validTokens.clear();
}

void FakeOneDrive::setTokenExpiry(const std::string &expiryTimeUtc)
{
    std::lock_guard lock(m_mutex);
    m_tokenExpiry = expiryTimeUtc;
}

int FakeOneDrive::tokenRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_tokenRequests;
}

int FakeOneDrive::shareRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_shareRequests;
}

std::vector<std::string> FakeOneDrive::requestLog() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void FakeOneDrive::serve(const httplib::Request &request, httplib::Response &response)
{
    // The lock covers just the log entry: the functions called below take the same non-recursive
    // mutex and would deadlock if it were still held. Requests are logged before dispatch, so
    // refused ones appear too.
    const std::string host = requestHost(request);
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(request.method + " " + host + request.path);
    }
    if (host == tokenHost && request.method == "POST" && request.path == "/v1.0/token") {
        token(request, response);
    } else if (host == contentHost && request.path.rfind("/_api/v2.0/shares/", 0) == 0) {
        shares(request, response);
    } else if (host == contentHost && request.path.find("/_layouts/15/download.aspx") != std::string::npos) {
        // UniqueId is the share's position in m_shares, as shares() wrote it into the download
        // address. Shares are only appended, so a position keeps naming the same item.
        const std::string id = request.get_param_value("UniqueId");
        std::optional<FakeOneDriveShare> share;
        {
            std::lock_guard lock(m_mutex);
            if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos && std::stoul(id) < m_shares.size())
                share = m_shares[std::stoul(id)];
        }
        // Folders and shares without content have no bytes to serve and answer 404, like an
        // unknown id.
        if (!share || share->isFolder || !share->content)
            sendHtmlPage(response, 404, "Not found");
        else
            sendContent(request, response, share->content, share->mimeType, share->name);
    } else if (host == sharePointHost) {
        sharePoint(request, response);
    } else {
        // Sign-in and short-link hosts end here, as do unmatched paths on the token and content
        // hosts, so a client gets an HTML page with status 200 where it may expect a file or JSON.
        sendHtmlPage(response, 200, "Microsoft");
    }
}

void FakeOneDrive::token(const httplib::Request &request, httplib::Response &response)
{
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so ends in the 400 below.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::lock_guard lock(m_mutex);
    ++m_tokenRequests;
    // The is_object() test must come before value(), which throws on other JSON types. A missing
    // appId reads as null and differs from the configured string. The content type is compared as
    // a prefix, so "application/json; charset=utf-8" passes.
    if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0 || !body.is_object()
        || body.value("appId", nlohmann::json()) != m_appId) {
        sendGraphError(response, 400, "invalidRequest", "Invalid appId.");
        return;
    }
    const std::string token = "badger-" + std::to_string(m_nextToken++);
    m_validTokens.insert(token);
    nlohmann::json answer{{"token", token}};
    if (!m_tokenExpiry.empty())
        answer["expiryTimeUtc"] = m_tokenExpiry;
    response.status = 200;
    response.set_content(answer.dump(), "application/json");
}

void FakeOneDrive::shares(const httplib::Request &request, httplib::Response &response)
{
    // "/_api/v2.0/shares/u!<encoded>/driveitem"
    const std::string rest = request.path.substr(std::string("/_api/v2.0/shares/").size());
    // For "u!abc/driveitem" encoded is "u!abc" and tail is "/driveitem". Without a slash the tail
    // stays empty and the request is refused as invalid.
    const std::size_t slash = rest.find('/');
    const std::string encoded = rest.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
    std::optional<FakeOneDriveShare> share;
    std::size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the checks, so requests refused for their token or form are included.
        ++m_shareRequests;
        const std::string authorization = request.get_header_value("Authorization");
        const std::string prefix = "Badger ";
        // The token is checked before the link, so a client with an expired token sees 401 even
        // when its link is malformed or unknown.
        if (authorization.rfind(prefix, 0) != 0 || !m_validTokens.count(authorization.substr(prefix.size()))) {
            sendGraphError(response, 401, "unauthenticated", "Token is invalid or expired.");
            return;
        }
        if (encoded.rfind("u!", 0) != 0 || tail != "/driveitem") {
            sendGraphError(response, 400, "invalidRequest", "Invalid shares request.");
            return;
        }
        const std::optional<std::string> link = base64UrlDecoded(encoded.substr(2));
        if (!link) {
            sendGraphError(response, 400, "invalidRequest", "Invalid sharing token.");
            return;
        }
        // The first share with a matching link wins. Both sides are percent-decoded, so a link
        // matches whether or not its characters were escaped. The index is kept because the
        // download address is built from it.
        for (std::size_t i = 0; i < m_shares.size() && !share; ++i) {
            for (const std::string &form : m_shares[i].links) {
                if (percentDecodedText(form) == percentDecodedText(*link)) {
                    share = m_shares[i];
                    index = i;
                }
            }
        }
    }
    if (!share) {
        sendGraphError(response, 404, "itemNotFound", "The sharing link no longer exists.");
        return;
    }
    // The configured status is sent as it stands; only 403 gets the code "accessDenied", while
    // others such as 410 get "itemNotFound".
    if (share->status != 200) {
        sendGraphError(response, share->status, share->status == 403 ? "accessDenied" : "itemNotFound",
                       "The sharing link cannot be used.");
        return;
    }
    nlohmann::json item{{"name", share->name}};
    if (share->isFolder) {
        item["folder"] = {{"childCount", 3}};
    } else {
        item["size"] = share->content ? share->content->size() : 0;
        item["file"] = {{"mimeType", share->mimeType}};
        if (!share->downloadBlocked)
            item["@content.downloadUrl"] = std::string("https://") + contentHost
                + "/personal/abc123/_layouts/15/download.aspx?UniqueId=" + std::to_string(index)
                + "&tempauth=" + percentEncodedName("v1.temp-" + std::to_string(index));
    }
    response.status = 200;
    response.set_content(item.dump(), "application/json");
}

void FakeOneDrive::sharePoint(const httplib::Request &request, httplib::Response &response)
{
    std::optional<FakeSharePointLink> link;
    {
        std::lock_guard lock(m_mutex);
        // The scan has no early exit, so of several matching links the one added last is used. A
        // download address matches by the last path segment: "share=EaBcD" finds the link whose
        // path ends in "/EaBcD".
        for (const FakeSharePointLink &candidate : m_sharePoint) {
            if (candidate.path == request.path)
                link = candidate;
            // The download address a file link redirects to.
            if (request.path.find("/_layouts/15/download.aspx") != std::string::npos
                && request.get_param_value("share") == candidate.path.substr(candidate.path.rfind('/') + 1))
                link = candidate;
        }
    }
    if (!link) {
        sendHtmlPage(response, 404, "SharePoint - 404");
        return;
    }
    if (link->refusesHead && request.method == "HEAD") {
        response.status = 405;
        return;
    }
    // Handled before the sign-in and forwarding checks, which apply to the link itself; otherwise
    // the address a file link redirects to would be redirected again.
    const bool isDownloadAddress = request.path.find("/_layouts/15/download.aspx") != std::string::npos;
    if (isDownloadAddress) {
        sendContent(request, response, link->content, link->contentType, link->fileName);
        return;
    }
    // Must precede the sign-in redirect below, which would otherwise catch this HEAD as well. A
    // HEAD without "download=1" still goes to sign-in.
    if (link->signInOnGet && request.get_param_value("download") == "1" && request.method == "HEAD") {
        response.status = 200;
        response.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percentEncodedName(link->fileName));
        if (link->headOmitsSize) {
            // A body of unknown length: chunked, so no Content-Length is sent.
            response.set_chunked_content_provider(link->contentType,
                                                  [](std::size_t, httplib::DataSink &sink) { sink.done(); return true; });
        } else {
            // The body is never sent to HEAD; it only gives the head its length.
            response.set_content(link->content ? link->content->readAll() : std::string(), link->contentType);
        }
        return;
    }
    if (link->requiresSignIn || link->signInOnGet) {
        response.status = 302;
        response.set_header("Location", "https://login.microsoftonline.com/common/oauth2/authorize?client_id=sharepoint");
        return;
    }
    // The redirect carries forwardsTo alone. The query of the current request is dropped, so
    // "download=1" reaches the target only if forwardsTo contains it.
    if (!link->forwardsTo.empty()) {
        response.status = 302;
        response.set_header("Location", std::string("https://") + sharePointHost + link->forwardsTo);
        return;
    }
    // A folder link gives its page even with "download=1"; a file link gives one only without it.
    const bool isFolder = link->path.rfind("/:f:/", 0) == 0;
    if (isFolder || request.get_param_value("download") != "1") {
        sendHtmlPage(response, 200, link->fileName + " - SharePoint");
        return;
    }
    const std::string share = link->path.substr(link->path.rfind('/') + 1);
    response.status = 302;
    response.set_header("Location", std::string("https://") + sharePointHost
                                        + "/personal/ana_contoso_com/_layouts/15/download.aspx?share=" + share);
}

void FakeOneDrive::sendContent(const httplib::Request &request, httplib::Response &response,
                               std::shared_ptr<const ByteSource> content, const std::string &contentType,
                               const std::string &fileName)
{
    response.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percentEncodedName(fileName));
    RangedBodyOptions options;
    options.contentType = contentType;
    // The tag depends on the size alone: 1000 bytes give "{1000},1" inside the quotes, and another
    // content of equal length gets the same tag.
    options.entityTag = "\"{" + std::to_string(content ? content->size() : 0) + "},1\"";
    // Missing content is served as an empty body, so the range code has a source to work on.
    serveRangedBody(m_server, request, response, content ? content : bytesOf({}), options,
                    [](httplib::Response &answer, RangedBodyError error) {
                        answer.status = error == RangedBodyError::preconditionFailed ? 412
                            : error == RangedBodyError::malformedRange                ? 400
                                                                                      : 416;
                        answer.set_content("SharePoint", "text/plain");
                    });
}

}
