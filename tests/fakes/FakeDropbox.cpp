/*
 * Answers share links from a list of shares held in memory, taking the host name of each request
 * to decide which half of a download it plays. The www host matches a link's path and redirects to
 * an address carrying the share's position in the list; the content host turns that position back
 * into the share and sends its bytes. The list and the request log share one mutex, since the
 * server may run handlers while a test adds shares or reads the log.
 */
#include "fakes/FakeDropbox.h"

#include "fakes/RangedBody.h"
#include "fakes/ShareHostHttp.h"

#include <cctype>
#include <optional>

namespace fakes {

namespace {

// Set on an answer whose "Content-Type" must not be sent; never sent itself.
constexpr const char *untypedMark = "X-Fake-Dropbox-Untyped";

// The plain name with anything outside printable ASCII replaced, as Dropbox
// writes it beside the exact RFC 5987 form.
std::string asciiName(const std::string &name)
{
    // Replacement goes byte by byte, so a UTF-8 "é" (two bytes) becomes "__". The quote and
    // backslash are replaced too, because they would end or escape the quoted filename.
    std::string out;
    for (const unsigned char c : name)
        out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    return out;
}

}

// The handlers keep a pointer to this object, so it must outlive the server's use of them. The
// pattern matches any path, and httplib tries routes in the order they were added, so routes for
// other paths must be registered earlier.
FakeDropbox::FakeDropbox(FakeHttpServer &server) : m_server(server)
{
    server.server().Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
        serve(request, response);
    });
    // The server names a type for every body it sends ("text/plain" when the
    // route named none); a file of a share without one goes out without any.
    server.server().set_post_routing_handler([](const httplib::Request &, httplib::Response &response) {
        if (!response.has_header(untypedMark))
            return;
        response.headers.erase(untypedMark);
        response.headers.erase("Content-Type");
    });
}

void FakeDropbox::addShare(FakeDropboxShare share)
{
    std::lock_guard lock(m_mutex);
    // Shares are only appended, because a share's position is part of the address the redirect
    // hands out.
    m_shares.push_back(std::move(share));
}

std::vector<std::string> FakeDropbox::requestLog() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

// Logs the request before looking for a share, so a 404 is in the log too. The share is copied out
// under the lock and the answer is built after its release.
void FakeDropbox::serve(const httplib::Request &request, httplib::Response &response)
{
    const std::string host = requestHost(request);
    std::optional<FakeDropboxShare> share;
    std::size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(request.method + " " + host + request.path);
        if (host == contentHost) {
            // "/cd/0/get/<index>/file": the address the redirect handed out.
            const std::string prefix = "/cd/0/get/";
            if (request.path.rfind(prefix, 0) == 0) {
                const std::string rest = request.path.substr(prefix.size());
                const std::size_t slash = rest.find('/');
                const std::string number = rest.substr(0, slash);
                // The digits are checked before std::stoul, which throws on text without a number.
                // "/cd/0/get/2/file" leaves "2" and picks the third share, if there is one.
                if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos
                    && std::stoul(number) < m_shares.size())
                    share = m_shares[std::stoul(number)];
            } else {
                // The content host also takes a share's own path. With duplicate paths the last
                // one added wins, as on the www host.
                for (const FakeDropboxShare &candidate : m_shares) {
                    if (percentDecodedText(candidate.path) == request.path)
                        share = candidate;
                }
            }
        } else if (host == wwwHost || host == "dropbox.com") {
            // httplib hands the path decoded; shares are written as links are.
            for (std::size_t i = 0; i < m_shares.size(); ++i) {
                if (percentDecodedText(m_shares[i].path) == request.path) {
                    share = m_shares[i];
                    index = i;
                }
            }
        }
    }
    // An unknown host ends here as well, as no share was looked up for it.
    if (!share) {
        sendHtmlPage(response, 404, "Dropbox - 404");
        return;
    }
    if (share->status != 200) {
        sendHtmlPage(response, share->status, "Dropbox - Erro");
        return;
    }
    if (host == contentHost) {
        serveFile(request, response, *share, request.get_param_value("raw") == "1");
        return;
    }
    const std::string dl = request.get_param_value("dl");
    const bool raw = request.get_param_value("raw") == "1";
    if (dl != "1" && !raw) {
        sendHtmlPage(response, 200, share->fileName + " | Dropbox");
        return;
    }
    response.status = 302;
    // When both parameters are given, raw wins and the file is later sent inline. The second share
    // with "dl=1" yields "/cd/0/get/1/file?dl=1".
    response.set_header("Location", std::string("https://") + contentHost + "/cd/0/get/" + std::to_string(index)
                                        + "/file" + (raw ? "?raw=1" : "?dl=1"));
}

void FakeDropbox::serveFile(const httplib::Request &request, httplib::Response &response,
                            const FakeDropboxShare &share, bool inlineDisposition)
{
    if (share.sendsDisposition) {
        response.set_header("Content-Disposition", std::string(inlineDisposition ? "inline" : "attachment")
                                                       + "; filename=\"" + asciiName(share.fileName)
                                                       + "\"; filename*=UTF-8''" + percentEncodedName(share.fileName));
    }
    RangedBodyOptions options;
    options.contentType = share.contentType;
    // The tag depends on the size alone: 1024 bytes give "1024-dbx", no content "0-dbx".
    options.entityTag = "\"" + std::to_string(share.content ? share.content->size() : 0) + "-dbx\"";
    serveRangedBody(m_server, request, response, share.content ? share.content : bytesOf({}), options,
                    [](httplib::Response &answer, RangedBodyError error) {
                        answer.status = error == RangedBodyError::preconditionFailed ? 412
                            : error == RangedBodyError::malformedRange                ? 400
                                                                                      : 416;
                        answer.set_content("Dropbox", "text/plain");
                    });
    // This must follow serveRangedBody, which sets the status: only answers with file bytes lose
    // their type, while error answers keep "text/plain".
    if (share.contentType.empty() && (response.status == 200 || response.status == 206))
        response.set_header(untypedMark, "1");
}

}
