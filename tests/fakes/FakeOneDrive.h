#pragma once

#include "fakes/FakeHttpServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fakes {

// One item shared by a OneDrive consumer link, under every form of the link the
// anonymous lookup may be asked about (short link, consumer web link).
struct FakeOneDriveShare
{
    std::vector<std::string> links;
    std::string name;
    std::string mimeType = "application/octet-stream";
    std::shared_ptr<const ByteSource> content;
    bool isFolder = false;
    bool downloadBlocked = false; // no "@content.downloadUrl"
    int status = 200;             // 403: not public; 404/410: gone
};

// One SharePoint link (a work or school OneDrive).
struct FakeSharePointLink
{
    std::string path;             // "/:b:/g/personal/ana_contoso_com/EaBcD" ("/:f:/" for a folder)
    std::string fileName;
    std::string contentType = "application/octet-stream";
    std::shared_ptr<const ByteSource> content;
    bool requiresSignIn = false;  // redirects to the work sign-in page
    bool refusesHead = false;     // answers 405 to HEAD, as some tenants do
    // HEAD of the download address describes the file (name, type, and its size
    // unless `headOmitsSize`), but GET is sent to the work sign-in page, as a
    // tenant does whose policy asks for an account only when the bytes are fetched.
    bool signInOnGet = false;
    bool headOmitsSize = false;
    std::string forwardsTo;       // a path on the same host whose HTML page points on (a moved share)
};

// OneDrive and SharePoint as their public behaviour shows them, one server for
// every host (taken by the Host header, reached through connect-to):
//   - api-badgerp.svc.ms: POST /v1.0/token {"appId": ...} gives a share token
//     with its "expiryTimeUtc" for the configured app id;
//   - my.microsoftpersonalcontent.com: GET /_api/v2.0/shares/u!<base64url of the
//     link>/driveitem with "Authorization: Badger <token>" gives the shared item
//     (name, size, file or folder, "@content.downloadUrl"); an unknown or expired
//     token 401; and serves the item's bytes at its download address;
//   - <tenant>.sharepoint.com: a file link with "download=1" answers 302 to the
//     file (attachment, ranges), a folder link its HTML page, a link that needs
//     an account 302 to login.microsoftonline.com (for every request, or for
//     GET only while HEAD still describes the file);
//   - the sign-in hosts and 1drv.ms / onedrive.live.com pages answer HTML.
class FakeOneDrive
{
public:
    explicit FakeOneDrive(FakeHttpServer &server, std::string appId = "00000000-0000-4000-8000-000000000000");

    void addShare(FakeOneDriveShare share);
    void addSharePointLink(FakeSharePointLink link);
    // Every token handed out so far answers 401 from now on.
    void expireTokens();
    // The token reply's expiry ("" leaves it out).
    void setTokenExpiry(const std::string &expiryTimeUtc);

    int tokenRequests() const;
    int shareRequests() const;
    std::vector<std::string> requestLog() const; // "METHOD host/path"

    static constexpr const char *tokenHost = "api-badgerp.svc.ms";
    static constexpr const char *contentHost = "my.microsoftpersonalcontent.com";
    static constexpr const char *sharePointHost = "contoso.sharepoint.com";
    static std::vector<std::string> hostNames();

private:
    void serve(const httplib::Request &request, httplib::Response &response);
    void token(const httplib::Request &request, httplib::Response &response);
    void shares(const httplib::Request &request, httplib::Response &response);
    void sharePoint(const httplib::Request &request, httplib::Response &response);
    void sendContent(const httplib::Request &request, httplib::Response &response,
                     std::shared_ptr<const ByteSource> content, const std::string &contentType,
                     const std::string &fileName);

    FakeHttpServer &m_server;
    const std::string m_appId;
    mutable std::mutex m_mutex;
    std::vector<FakeOneDriveShare> m_shares;
    std::vector<FakeSharePointLink> m_sharePoint;
    std::set<std::string> m_validTokens;
    std::string m_tokenExpiry = "2099-01-01T00:00:00.000Z";
    int m_nextToken = 1;
    int m_tokenRequests = 0;
    int m_shareRequests = 0;
    std::vector<std::string> m_log;
};

}
