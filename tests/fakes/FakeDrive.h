#pragma once

#include "fakes/FakeDriveItem.h"
#include "fakes/FakeHttpServer.h"

#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fakes {

struct FakeSharedDrive
{
    std::string id;
    std::string name;
};

// Drive API v3 on a FakeHttpServer: files (list with q, pageSize, pageToken and
// fields; get; create; update; export; alt=media with Range, ETag, If-Match and
// If-Unmodified-Since; generateIds), drives and about. Every request needs a bearer
// token that the token check accepts. The upload endpoints (FakeDriveUploads) share
// this item store. As Drive does, it takes "root" for My Drive's top folder wherever
// a request names a folder, and answers with that folder's own id (kMyDriveRootId):
// an item added or created under "root" lists kMyDriveRootId among its parents.
class FakeDrive
{
public:
    explicit FakeDrive(FakeHttpServer &server);

    // Default: any non-empty bearer token is accepted.
    void setAccessTokenCheck(std::function<bool(const std::string &)> check);
    // Requests without a token may read with this key ("key=" in the query), as a
    // public API key reads: only items shared with anyone who has the link (or
    // below such a folder); every other item is "not found". Empty: keys refused.
    void setApiKey(const std::string &key);
    // Requests that came with `key=` (any key, valid or not) so far.
    int apiKeyRequests() const;

    void addItem(FakeDriveItem item);
    // A binary file with `content` in `parent`.
    FakeDriveItem &addFile(const std::string &id, const std::string &name, const std::string &parent,
                           std::shared_ptr<const ByteSource> content);
    FakeDriveItem &addFolder(const std::string &id, const std::string &name, const std::string &parent);
    // Replaces the content of a file as a new version (new ETag and modified time).
    void replaceContent(const std::string &id, std::shared_ptr<const ByteSource> content);
    // The item of `id`; "root" and kMyDriveRootId give My Drive's top folder.
    std::optional<FakeDriveItem> item(const std::string &id) const;
    // Adds the item unless one has its id already (Drive's 409 for a taken id).
    bool insertNewItem(FakeDriveItem item);
    std::vector<FakeDriveItem> items() const;
    // Whether files/generateIds handed out this id (Drive creates files only under
    // ids of its own making).
    bool wasIssued(const std::string &id) const;
    // A new id of Drive's shape (33 characters), recorded as issued.
    std::string issueId();
    // Answers 401 and gives false when the request's bearer token is refused. With
    // `allowApiKey`, a request without a token may read with the API key instead
    // (a wrong key answers 400, as Google does).
    bool authorized(const httplib::Request &request, httplib::Response &response, bool allowApiKey = false) const;
    // Whether the request reads with the API key rather than a token.
    static bool readsWithApiKey(const httplib::Request &request);
    void addSharedDrive(FakeSharedDrive drive);

    // How media answers: without range support every Range is ignored (200);
    // entity tags can be strong, weak or absent.
    enum class EntityTags { strong, weak, none };
    void setRangeSupport(bool supported);
    void setEntityTags(EntityTags tags);
    void setMaxPageSize(int size);
    // A files list that never ends, as a broken or hostile server answers: every
    // page names a next one, each token new, and past the last item the items come
    // round again (an empty result gives empty pages for ever).
    void setEndlessListing(bool endless);
    void setUser(const std::string &displayName, const std::string &email);
    void setStorageQuota(std::int64_t limit, std::int64_t usage);

    int mediaRequests() const;

private:
    // My Drive's top folder as files.get answers for it: kept apart from the items,
    // since no listing ever shows it.
    static FakeDriveItem myDriveRoot();
    // The item of the path's id when the caller may see it; otherwise answers 401/404.
    std::optional<FakeDriveItem> accessibleItem(const httplib::Request &request, httplib::Response &response) const;
    void list(const httplib::Request &request, httplib::Response &response);
    void get(const httplib::Request &request, httplib::Response &response);
    void media(const httplib::Request &request, httplib::Response &response, const FakeDriveItem &item);
    void exportFile(const httplib::Request &request, httplib::Response &response);
    void create(const httplib::Request &request, httplib::Response &response);
    void update(const httplib::Request &request, httplib::Response &response);
    void drives(const httplib::Request &request, httplib::Response &response);
    void generateIds(const httplib::Request &request, httplib::Response &response);
    void about(const httplib::Request &request, httplib::Response &response);
    bool respondJson(const httplib::Request &request, httplib::Response &response, const nlohmann::json &body,
                     const std::string &defaultFields);
    std::string entityTag(const FakeDriveItem &item) const;
    // Shared with anyone who has the link, itself or through a folder above (mutex held).
    bool isPublicLocked(const FakeDriveItem &item) const;
    static std::string lastModified(const FakeDriveItem &item);

    FakeHttpServer &m_server;
    mutable std::mutex m_mutex;
    std::function<bool(const std::string &)> m_tokenCheck;
    std::string m_apiKey;
    mutable int m_apiKeyRequests = 0;
    std::vector<std::string> m_order;
    std::map<std::string, FakeDriveItem> m_items;
    std::vector<FakeSharedDrive> m_drives;
    bool m_rangeSupport = true;
    EntityTags m_entityTags = EntityTags::strong;
    int m_maxPageSize = 1000;
    bool m_endlessListing = false;
    std::string m_displayName = "Pessoa de Teste";
    std::string m_email = "pessoa@example.com";
    std::int64_t m_quotaLimit = 16106127360;
    std::int64_t m_quotaUsage = 1073741824;
    int m_nextId = 1;
    int m_mediaRequests = 0;
    std::set<std::string> m_issuedIds;
    std::uint64_t m_idSequence = 0;
};

}
