/*
 * Answers the Drive v3 routes for files, shared drives and the account from items held in memory.
 * Each route handler first passes authorized, directly or through accessibleItem; a check that
 * fails has already written the error reply, so its caller just returns. m_items maps an id to its
 * item and m_order keeps the ids in the order they were added; both change together under m_mutex.
 * Handlers take what they need under that lock, and successful replies are sent after it is
 * released, mostly through respondJson, which trims the JSON to the requested fields. Media and
 * exports go out through the server's body functions instead.
 */
#include "fakes/FakeDrive.h"

#include "fakes/DriveFieldMask.h"
#include "fakes/DriveQuery.h"
#include "fakes/GoogleErrors.h"
#include "fakes/RangedBody.h"

#include <algorithm>
#include <charconv>

namespace fakes {

namespace {

// Applied when a request has no "fields" parameter. A client that needs parents, times or
// appProperties has to ask for them, or they are missing from the reply.
const char *kListDefaultFields = "kind,nextPageToken,incompleteSearch,files(kind,id,name,mimeType)";
const char *kFileDefaultFields = "kind,id,name,mimeType";

// Accepts text only if all of it is one decimal integer that fits 64 bits: "200" gives 200, while
// "", "12a", " 5", "+5" and an overflowing number give nothing. "-5" is accepted, so callers check
// the range themselves.
std::optional<std::int64_t> number(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Where a page of a list begins: 0 without a token, else the offset carried by a
// token this fake gave out ("page-N"); nothing for any other token.
std::optional<std::int64_t> pageStart(const httplib::Request &request)
{
    if (!request.has_param("pageToken"))
        return 0;
    const std::string token = request.get_param_value("pageToken");
    // rfind with position 0 can match only at the start, so this is a prefix test. "page-200"
    // leaves "200" and gives 200; "page--3" parses to -3 and is turned away below.
    const auto offset = token.rfind("page-", 0) == 0 ? number(token.substr(5)) : std::nullopt;
    if (!offset || *offset < 0)
        return std::nullopt;
    return offset;
}

// Also used for items that exist but may not be seen, so the reply does not tell the two cases
// apart.
void sendNotFound(httplib::Response &response, const std::string &id)
{
    sendGoogleError(response, 404, "notFound", "File not found: " + id + ".");
}

// Splits at commas and drops empty parts: "a,,b," gives "a" and "b". Spaces are kept, so a caller
// that allows them after a comma has to trim them itself, as listOrder does.
std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With a trailing comma, start equals the size of the text; substr accepts that position and
    // yields an empty part, and the loop then ends because no comma is found.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty())
            parts.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

// The corpus a files list searches, as "corpora" and "driveId" name it: one shared
// drive ("drive", which needs a driveId), or everything the user can reach
// ("user", "allDrives"; the fake keeps no separate domain corpus).
std::optional<std::function<bool(const FakeDriveItem &)>> listScope(const httplib::Request &request)
{
    const std::string corpora = request.has_param("corpora") ? request.get_param_value("corpora") : "user";
    const std::string driveId = request.get_param_value("driveId");
    // Captures driveId by value because the returned function is called after this one has ended.
    if (corpora == "drive") {
        if (driveId.empty())
            return std::nullopt;
        return [driveId](const FakeDriveItem &item) { return item.driveId == driveId; };
    }
    // A driveId without corpora=drive is refused rather than ignored, as is any other corpora
    // value; list turns the empty result into a 400.
    if (!driveId.empty() || (corpora != "user" && corpora != "allDrives"))
        return std::nullopt;
    return [](const FakeDriveItem &) { return true; };
}

// "orderBy": comma-separated keys of Drive's list, each optionally followed by
// " desc". The fake orders by folder, name (and name_natural), createdTime,
// modifiedTime, sharedWithMeTime and starred; the other keys Drive accepts leave
// the order alone. Items equal under every key keep the order they were added in.
std::optional<std::function<bool(const FakeDriveItem &, const FakeDriveItem &)>> listOrder(const httplib::Request &request)
{
    struct Key
    {
        std::string field;
        bool descending = false;
    };
    std::vector<Key> keys;
    // Without "orderBy" there are no keys, the comparison finds all items equal, and the list
    // keeps the order of m_order.
    for (std::string part : splitList(request.get_param_value("orderBy"))) {
        while (!part.empty() && part.front() == ' ')
            part.erase(part.begin());
        Key key;
        // "modifiedTime desc" splits into the field "modifiedTime" and the word "desc". Anything
        // else after the first space, even nothing as in "name ", makes the whole orderBy invalid.
        const std::size_t space = part.find(' ');
        key.field = part.substr(0, space);
        if (space != std::string::npos) {
            if (part.substr(space + 1) != "desc")
                return std::nullopt;
            key.descending = true;
        }
        // Every key listed here is accepted, but only those handled in the comparison below have
        // an effect. An unlisted key makes list answer 400.
        static const std::vector<std::string> kKeys = {
            "createdTime", "folder", "modifiedByMeTime", "modifiedTime", "name", "name_natural",
            "quotaBytesUsed", "recency", "sharedWithMeTime", "starred", "viewedByMeTime"};
        if (std::find(kKeys.begin(), kKeys.end(), key.field) == kKeys.end())
            return std::nullopt;
        keys.push_back(key);
    }
    // Compares key by key until one differs. order is negative when a comes first in ascending
    // order: folders come before files, and starred items after the others, so "starred desc" puts
    // them on top. Names compare by bytes even for name_natural, so "10" sorts before "2". Times
    // compare as text, which is chronological only while they share one fixed-width format.
    return [keys](const FakeDriveItem &a, const FakeDriveItem &b) {
        for (const Key &key : keys) {
            int order = 0;
            if (key.field == "folder")
                order = a.isFolder() == b.isFolder() ? 0 : a.isFolder() ? -1 : 1;
            else if (key.field == "name" || key.field == "name_natural")
                order = a.name.compare(b.name);
            else if (key.field == "createdTime")
                order = a.createdTime.compare(b.createdTime);
            else if (key.field == "modifiedTime")
                order = a.modifiedTime.compare(b.modifiedTime);
            else if (key.field == "sharedWithMeTime")
                order = a.sharedWithMeTime.compare(b.sharedWithMeTime);
            else if (key.field == "starred")
                order = a.starred == b.starred ? 0 : a.starred ? 1 : -1;
            if (order != 0)
                return key.descending ? order > 0 : order < 0;
        }
        // Equal items must compare false both ways, as std::stable_sort requires; it then keeps
        // them in the order they were added.
        return false;
    };
}

// Takes the key from the "resourcekey" parameter or from the header, a comma-separated list of
// id/key pairs. For item "abc" with key "k1" the header has to contain exactly "abc/k1"; a pair
// for another id does not count.
bool hasResourceKey(const httplib::Request &request, const FakeDriveItem &item)
{
    if (!item.resourceKeyRequired)
        return true;
    if (request.get_param_value("resourcekey") == item.resourceKey)
        return true;
    const std::vector<std::string> keys = splitList(request.get_header_value("X-Goog-Drive-Resource-Keys"));
    return std::find(keys.begin(), keys.end(), item.id + "/" + item.resourceKey) != keys.end();
}

}

// Until setAccessTokenCheck is called, any non-empty bearer token is accepted. The routes capture
// this, so the fake has to outlive the serving of requests.
FakeDrive::FakeDrive(FakeHttpServer &server)
    : m_server(server)
    , m_tokenCheck([](const std::string &token) { return !token.empty(); })
{
    auto &http = server.server();
    http.Get("/drive/v3/files", [this](const auto &request, auto &response) { list(request, response); });
    http.Post("/drive/v3/files", [this](const auto &request, auto &response) { create(request, response); });
    // Before the route of one file, which would take "generateIds" for an id.
    http.Get("/drive/v3/files/generateIds", [this](const auto &request, auto &response) { generateIds(request, response); });
    // The id group excludes slashes, so the plain item route below cannot swallow "/export".
    // Handlers read the id as matches[1], so it must stay the first group.
    http.Get(R"(/drive/v3/files/([^/]+)/export)", [this](const auto &request, auto &response) { exportFile(request, response); });
    http.Get(R"(/drive/v3/files/([^/]+))", [this](const auto &request, auto &response) { get(request, response); });
    http.Patch(R"(/drive/v3/files/([^/]+))", [this](const auto &request, auto &response) { update(request, response); });
    http.Get("/drive/v3/drives", [this](const auto &request, auto &response) { drives(request, response); });
    http.Get("/drive/v3/about", [this](const auto &request, auto &response) { about(request, response); });
}

// The check must be callable, since authorized calls it without testing for an empty function.
void FakeDrive::setAccessTokenCheck(std::function<bool(const std::string &)> check)
{
    std::lock_guard lock(m_mutex);
    m_tokenCheck = std::move(check);
}

// Adds an item or replaces the one with the same id. A replaced item keeps its place in m_order,
// which must hold each id once or items and list would return it twice.
void FakeDrive::addItem(FakeDriveItem item)
{
    for (std::string &parent : item.parents)
        parent = canonicalFolderId(parent);
    std::lock_guard lock(m_mutex);
    if (!m_items.count(item.id))
        m_order.push_back(item.id);
    m_items[item.id] = std::move(item);
}

FakeDriveItem &FakeDrive::addFile(const std::string &id, const std::string &name, const std::string &parent,
                                  std::shared_ptr<const ByteSource> content)
{
    FakeDriveItem item;
    item.id = id;
    item.name = name;
    item.parents = {parent};
    item.content = std::move(content);
    // addItem takes m_mutex itself, so the lock below is taken only after it returns. It stores a
    // copy, which is why the result is looked up again by id.
    addItem(item);
    std::lock_guard lock(m_mutex);
    // Refers to the stored item, so a test can set further fields on it. Such changes bypass
    // m_mutex and belong before the requests that read the item.
    return m_items[id];
}

FakeDriveItem &FakeDrive::addFolder(const std::string &id, const std::string &name, const std::string &parent)
{
    FakeDriveItem item;
    item.id = id;
    item.name = name;
    item.mimeType = kDriveFolderMime;
    item.parents = {parent};
    addItem(item);
    std::lock_guard lock(m_mutex);
    return m_items[id];
}

// Raises the version together with the content, so the ETag built by entityTag changes too. An
// unknown id is ignored.
void FakeDrive::replaceContent(const std::string &id, std::shared_ptr<const ByteSource> content)
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(id);
    if (it == m_items.end())
        return;
    it->second.content = std::move(content);
    ++it->second.version;
    // Version 3 gives 2024-02-03. The cap at 9 keeps the day at two digits, so from version 9 on
    // the time stays put while the ETag still changes.
    it->second.modifiedTime = "2024-02-0" + std::to_string(std::min<std::int64_t>(9, it->second.version)) + "T00:00:00.000Z";
}

std::optional<FakeDriveItem> FakeDrive::item(const std::string &id) const
{
    // My Drive's root is made up on demand rather than looked up in m_items, so it must be handled
    // before the search.
    if (canonicalFolderId(id) == kMyDriveRootId)
        return myDriveRoot();
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(id);
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}

FakeDriveItem FakeDrive::myDriveRoot()
{
    FakeDriveItem root;
    root.id = kMyDriveRootId;
    root.name = "My Drive";
    root.mimeType = kDriveFolderMime;
    return root;
}

// Unlike addItem, leaves an existing item untouched and returns false. The test and the insertion
// share one lock, so of two simultaneous calls with the same id only one succeeds.
bool FakeDrive::insertNewItem(FakeDriveItem item)
{
    for (std::string &parent : item.parents)
        parent = canonicalFolderId(parent);
    std::lock_guard lock(m_mutex);
    if (m_items.count(item.id))
        return false;
    m_order.push_back(item.id);
    m_items[item.id] = std::move(item);
    return true;
}

// Returns copies in the order the items were added, which stay valid while requests go on changing
// the store. The at call relies on every id in m_order having an entry in m_items.
std::vector<FakeDriveItem> FakeDrive::items() const
{
    std::lock_guard lock(m_mutex);
    std::vector<FakeDriveItem> all;
    all.reserve(m_order.size());
    for (const std::string &id : m_order)
        all.push_back(m_items.at(id));
    return all;
}

// True only for ids that issueId produced; ids chosen by a client or numbered by create are not
// recorded there.
bool FakeDrive::wasIssued(const std::string &id) const
{
    std::lock_guard lock(m_mutex);
    return m_issuedIds.count(id) > 0;
}

void FakeDrive::addSharedDrive(FakeSharedDrive drive)
{
    std::lock_guard lock(m_mutex);
    m_drives.push_back(std::move(drive));
}

void FakeDrive::setRangeSupport(bool supported)
{
    std::lock_guard lock(m_mutex);
    m_rangeSupport = supported;
}

void FakeDrive::setEntityTags(EntityTags tags)
{
    std::lock_guard lock(m_mutex);
    m_entityTags = tags;
}

void FakeDrive::setEndlessListing(bool endless)
{
    std::lock_guard lock(m_mutex);
    m_endlessListing = endless;
}

void FakeDrive::setMaxPageSize(int size)
{
    std::lock_guard lock(m_mutex);
    // A page size of 0 would give empty pages whose next token names the same offset again, so a
    // client following it would never get further.
    m_maxPageSize = std::max(1, size);
}

void FakeDrive::setUser(const std::string &displayName, const std::string &email)
{
    std::lock_guard lock(m_mutex);
    m_displayName = displayName;
    m_email = email;
}

void FakeDrive::setStorageQuota(std::int64_t limit, std::int64_t usage)
{
    std::lock_guard lock(m_mutex);
    m_quotaLimit = limit;
    m_quotaUsage = usage;
}

int FakeDrive::mediaRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_mediaRequests;
}

// While the key is empty, every request that relies on an API key is refused.
void FakeDrive::setApiKey(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    m_apiKey = key;
}

int FakeDrive::apiKeyRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_apiKeyRequests;
}

// The Authorization header takes precedence: a request with both the header and a key is judged by
// its token and sees what the user sees.
bool FakeDrive::readsWithApiKey(const httplib::Request &request)
{
    return !request.has_header("Authorization") && request.has_param("key");
}

// Call with m_mutex held, as it reads m_items. An item is public if it or a folder above it is
// shared with anyone who has the link; only the first parent is followed at each step. An id that
// is not stored, such as My Drive's made-up root, ends the walk with false.
bool FakeDrive::isPublicLocked(const FakeDriveItem &item) const
{
    const FakeDriveItem *current = &item;
    // The depth limit ends the walk when folders form a loop, for example after an update has
    // moved a folder into its own child.
    for (int depth = 0; current && depth < 256; ++depth) {
        if (current->anyoneWithLink)
            return true;
        if (current->parents.empty())
            return false;
        const auto parent = m_items.find(current->parents.front());
        current = parent == m_items.end() ? nullptr : &parent->second;
    }
    return false;
}

// Returns true if the request may go on; otherwise the error reply is already filled in. A handler
// opts in to API keys with allowApiKey; without it, a request carrying only a key goes to the
// token check like any other.
bool FakeDrive::authorized(const httplib::Request &request, httplib::Response &response, bool allowApiKey) const
{
    std::function<bool(const std::string &)> check;
    std::string apiKey;
    {
        std::lock_guard lock(m_mutex);
        // The check is copied so that it runs outside the lock; it is supplied by the test and may
        // call back into this object.
        check = m_tokenCheck;
        apiKey = m_apiKey;
        // Counts each request carrying a key, including those refused afterwards and those that
        // also send a token.
        if (request.has_param("key"))
            ++m_apiKeyRequests;
    }
    if (allowApiKey && readsWithApiKey(request)) {
        if (!apiKey.empty() && request.get_param_value("key") == apiKey)
            return true;
        sendInvalidAPIKey(response);
        return false;
    }
    if (check(bearerToken(request)))
        return true;
    sendGoogleError(response, 401, "authError", "Request had invalid authentication credentials.");
    return false;
}

// Sends the body reduced to the requested fields, or to defaultFields if none were asked for. An
// unparsable selection gives a 400 and false.
bool FakeDrive::respondJson(const httplib::Request &request, httplib::Response &response,
                            const nlohmann::json &body, const std::string &defaultFields)
{
    const std::string fields = request.has_param("fields") ? request.get_param_value("fields") : defaultFields;
    const auto mask = DriveFieldMask::parse(fields);
    if (!mask) {
        sendGoogleError(response, 400, "invalidParameter", "Invalid field selection " + fields);
        return false;
    }
    response.status = 200;
    std::string text = mask->apply(body).dump();
    // A rule aimed at this reply with body faults (a page that trickles in, one
    // cut short) shapes it as it shapes media.
    if (FakeHttpServer::hasRoutedBodyFaults()) {
        // The size is read before the text is moved, since the order in which call arguments are
        // evaluated is not fixed.
        const auto size = static_cast<std::int64_t>(text.size());
        m_server.sendBody(response, bytesOf(std::move(text)), 0, size, "application/json; charset=UTF-8");
        return true;
    }
    response.set_content(text, "application/json; charset=UTF-8");
    return true;
}

// Reads m_entityTags without locking, so the caller holds m_mutex, as media does. Item "abc" at
// version 2 gets "abc-v2" in quotes, with W/ in front for weak tags; with tags off the result is
// empty.
std::string FakeDrive::entityTag(const FakeDriveItem &item) const
{
    const std::string tag = "\"" + item.id + "-v" + std::to_string(item.version) + "\"";
    switch (m_entityTags) {
    case EntityTags::strong:
        return tag;
    case EntityTags::weak:
        return "W/" + tag;
    case EntityTags::none:
        break;
    }
    return {};
}

std::string FakeDrive::lastModified(const FakeDriveItem &item)
{
    // Version 2 gives day 02. The cap at 9 keeps the day at two digits behind the literal zero.
    return "Mon, 0" + std::to_string(std::min<std::int64_t>(9, item.version)) + " Jan 2024 00:00:00 GMT";
}

// Looks up the item named in the path and returns a copy, so callers work on one consistent state
// without the lock. An unknown id, an item not public to a key request and a missing resource key
// all end in the same 404.
std::optional<FakeDriveItem> FakeDrive::accessibleItem(const httplib::Request &request, httplib::Response &response) const
{
    if (!authorized(request, response, true))
        return std::nullopt;
    const std::string id = request.matches[1];
    std::optional<FakeDriveItem> found;
    if (canonicalFolderId(id) == kMyDriveRootId) {
        // My Drive's top folder is the user's own: never readable with a key.
        if (!readsWithApiKey(request))
            found = myDriveRoot();
    } else {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(id);
        if (it != m_items.end() && (!readsWithApiKey(request) || isPublicLocked(it->second)))
            found = it->second;
    }
    if (!found || !hasResourceKey(request, *found)) {
        sendNotFound(response, id);
        return std::nullopt;
    }
    return found;
}

// Checks q, corpora and orderBy first, then filters, sorts and cuts out one page. Nothing is
// remembered between pages: a token is only an offset into the list computed afresh for each
// request, so the client has to repeat the same query, and items added or removed in between shift
// the later pages.
void FakeDrive::list(const httplib::Request &request, httplib::Response &response)
{
    if (!authorized(request, response, true))
        return;
    const bool publicRead = readsWithApiKey(request);
    const auto predicate = parseDriveQuery(request.get_param_value("q"));
    if (!predicate) {
        sendGoogleError(response, 400, "invalid", "Invalid Value");
        return;
    }
    const auto scope = listScope(request);
    const auto order = listOrder(request);
    if (!scope || !order) {
        sendGoogleError(response, 400, "invalid", "Invalid Value");
        return;
    }
    nlohmann::json files = nlohmann::json::array();
    std::string nextPageToken;
    {
        std::lock_guard lock(m_mutex);
        int pageSize = 100;
        if (request.has_param("pageSize")) {
            const auto requested = number(request.get_param_value("pageSize"));
            if (!requested || *requested < 1) {
                sendGoogleError(response, 400, "invalid", "Invalid value for pageSize");
                return;
            }
            // Too large a size is lowered, not refused: 5000 becomes 1000. The limit of
            // setMaxPageSize then applies on top, also to the default of 100, so a client may get
            // fewer items than it asked for.
            pageSize = static_cast<int>(std::min<std::int64_t>(*requested, 1000));
        }
        pageSize = std::min(pageSize, m_maxPageSize);
        const auto pageOffset = pageStart(request);
        if (!pageOffset) {
            sendGoogleError(response, 400, "invalid", "Invalid Value");
            return;
        }
        const std::int64_t start = *pageOffset;
        // Holds pointers into m_items, so sorting and conversion to JSON have to finish before the
        // lock is released.
        std::vector<const FakeDriveItem *> matching;
        for (const std::string &id : m_order) {
            const FakeDriveItem &item = m_items.at(id);
            if ((*scope)(item) && (*predicate)(item) && (!publicRead || isPublicLocked(item)))
                matching.push_back(&item);
        }
        std::stable_sort(matching.begin(), matching.end(),
                         [&order](const FakeDriveItem *a, const FakeDriveItem *b) { return (*order)(*a, *b); });
        const auto index = static_cast<std::int64_t>(matching.size());
        // With 3 items, offset 100 maps to 100 % 3, the second item. The test for index > 0 in the
        // loop prevents a division by zero for an empty list. A next token is given every time.
        if (m_endlessListing) {
            // Past the last item the items come round again; with none, every page is empty.
            for (std::int64_t i = start; index > 0 && i < start + pageSize; ++i)
                files.push_back(matching[static_cast<std::size_t>(i % index)]->toJson());
            nextPageToken = "page-" + std::to_string(start + pageSize);
        } else {
            for (std::int64_t i = start; i < index && i < start + pageSize; ++i)
                files.push_back(matching[static_cast<std::size_t>(i)]->toJson());
            // With 250 matches and pages of 100, the tokens are "page-100" and "page-200"; the
            // third page holds 50 items and has no token, which ends the list. An offset past the
            // end gives an empty page, also without a token.
            if (index > start + pageSize)
                nextPageToken = "page-" + std::to_string(start + pageSize);
        }
    }
    nlohmann::json body = {{"kind", "drive#fileList"}, {"incompleteSearch", false}, {"files", files}};
    if (!nextPageToken.empty())
        body["nextPageToken"] = nextPageToken;
    respondJson(request, response, body, kListDefaultFields);
}

void FakeDrive::get(const httplib::Request &request, httplib::Response &response)
{
    const auto found = accessibleItem(request, response);
    if (!found)
        return;
    if (request.get_param_value("alt") == "media") {
        media(request, response, *found);
        return;
    }
    respondJson(request, response, found->toJson(), kFileDefaultFields);
}

// Works on the copy made by accessibleItem, so content, tag and date belong to the same version
// even if replaceContent runs meanwhile.
void FakeDrive::media(const httplib::Request &request, httplib::Response &response, const FakeDriveItem &item)
{
    bool rangeSupport;
    std::string tag;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the item is examined, so downloads refused below with a 403 are included,
        // while those accessibleItem turned away are not.
        ++m_mediaRequests;
        rangeSupport = m_rangeSupport;
        tag = entityTag(item);
    }
    if (item.isFolder() || item.isGoogleNative() || !item.content) {
        sendGoogleError(response, 403, "fileNotDownloadable",
                        "Only files with binary content can be downloaded. Use Export with Docs Editors files.");
        return;
    }
    RangedBodyOptions options;
    options.rangesSupported = rangeSupport;
    options.entityTag = tag;
    options.lastModified = lastModified(item);
    options.contentType = item.mimeType;
    // serveRangedBody deals with ranges and preconditions and reports a refusal through this
    // callback, which words it as a Google JSON error instead of plain text.
    serveRangedBody(m_server, request, response, item.content, options, [](httplib::Response &answer, RangedBodyError error) {
        switch (error) {
        case RangedBodyError::preconditionFailed:
            sendGoogleError(answer, 412, "conditionNotMet", "Precondition Failed");
            return;
        case RangedBodyError::malformedRange:
            sendGoogleError(answer, 400, "badRequest", "Invalid range");
            return;
        case RangedBodyError::unsatisfiableRange:
            sendGoogleError(answer, 416, "requestedRangeNotSatisfiable", "Request range not satisfiable");
            return;
        }
    });
}

void FakeDrive::exportFile(const httplib::Request &request, httplib::Response &response)
{
    const auto found = accessibleItem(request, response);
    if (!found)
        return;
    // Folders are tested separately so that they are refused whether or not they count as a
    // Google-native type.
    if (!found->isGoogleNative() || found->isFolder()) {
        sendGoogleError(response, 403, "fileNotExportable", "Export only supports Docs Editors files.");
        return;
    }
    const std::string mime = request.get_param_value("mimeType");
    const auto exported = found->exports.find(mime);
    if (exported == found->exports.end()) {
        sendGoogleError(response, 400, "badRequest", "The requested conversion is not supported.");
        return;
    }
    response.status = 200;
    // An export is sent whole from offset 0; the Range header and validators are not consulted as
    // they are for media.
    m_server.sendBody(response, exported->second, 0, exported->second->size(), mime);
}

void FakeDrive::create(const httplib::Request &request, httplib::Response &response)
{
    if (!authorized(request, response))
        return;
    // With exceptions turned off, a parse error yields a discarded value, which is not an object
    // and so ends in the 400 below.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.value("name", nlohmann::json()).is_string()) {
        sendGoogleError(response, 400, "badRequest", "Invalid JSON payload received.");
        return;
    }
    FakeDriveItem item;
    item.name = body.at("name").get<std::string>();
    item.mimeType = body.value("mimeType", std::string("application/octet-stream"));
    if (body.contains("parents") && body.at("parents").is_array()) {
        for (const auto &parent : body.at("parents")) {
            if (parent.is_string())
                item.parents.push_back(canonicalFolderId(parent.get<std::string>()));
        }
    }
    // Entries that are not strings were skipped above, so a list without a usable parent also puts
    // the item in My Drive.
    if (item.parents.empty())
        item.parents = {kMyDriveRootId};
    if (body.contains("appProperties") && body.at("appProperties").is_object())
        item.appProperties = body.at("appProperties");
    {
        // The parent check, the choice of id and the insertion share one lock, so no other request
        // can take the id in between. The root is exempt from the parent check because it is not
        // kept in m_items.
        std::lock_guard lock(m_mutex);
        for (const std::string &parent : item.parents) {
            if (parent != kMyDriveRootId && !m_items.count(parent)) {
                sendNotFound(response, parent);
                return;
            }
        }
        // A client may bring its own id, for instance one from generateIds. Sending the same
        // create twice then gives a 409 the second time, not a second file.
        item.id = body.contains("id") && body.at("id").is_string() ? body.at("id").get<std::string>()
                                                                    : "fake-id-" + std::to_string(m_nextId++);
        if (m_items.count(item.id)) {
            sendGoogleError(response, 409, "duplicate", "A file already exists with the provided ID.");
            return;
        }
        // Gives a plain file an empty body, not a null one, which media would refuse with a 403.
        if (!item.isFolder() && !item.isGoogleNative())
            item.content = bytesOf({});
        m_order.push_back(item.id);
        m_items[item.id] = item;
    }
    respondJson(request, response, item.toJson(), kFileDefaultFields);
}

// Changes only the fields the body names and ignores those of the wrong type. An empty body is
// allowed, since parents are changed through query parameters.
void FakeDrive::update(const httplib::Request &request, httplib::Response &response)
{
    if (!authorized(request, response))
        return;
    const std::string id = request.matches[1];
    nlohmann::json changes = nlohmann::json::object();
    if (!request.body.empty()) {
        changes = nlohmann::json::parse(request.body, nullptr, false);
        if (!changes.is_object()) {
            sendGoogleError(response, 400, "badRequest", "Invalid JSON payload received.");
            return;
        }
    }
    FakeDriveItem updated;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(id);
        if (it == m_items.end()) {
            sendNotFound(response, id);
            return;
        }
        FakeDriveItem &item = it->second;
        if (changes.contains("name") && changes.at("name").is_string())
            item.name = changes.at("name").get<std::string>();
        if (changes.contains("starred") && changes.at("starred").is_boolean())
            item.starred = changes.at("starred").get<bool>();
        if (changes.contains("trashed") && changes.at("trashed").is_boolean())
            item.trashed = changes.at("trashed").get<bool>();
        if (changes.contains("appProperties") && changes.at("appProperties").is_object()) {
            for (const auto &[key, value] : changes.at("appProperties").items()) {
                // A null value deletes that property; properties the body does not mention stay as
                // they are.
                if (value.is_null())
                    item.appProperties.erase(key);
                else
                    item.appProperties[key] = value;
            }
        }
        // Removal runs before addition, so a folder named in both lists ends up as a parent. Both
        // convert ids with canonicalFolderId because stored parents are in that form and would not
        // match otherwise.
        for (const std::string &alias : splitList(request.get_param_value("removeParents"))) {
            const std::string parent = canonicalFolderId(alias);
            item.parents.erase(std::remove(item.parents.begin(), item.parents.end(), parent), item.parents.end());
        }
        for (const std::string &alias : splitList(request.get_param_value("addParents"))) {
            const std::string parent = canonicalFolderId(alias);
            if (std::find(item.parents.begin(), item.parents.end(), parent) == item.parents.end())
                item.parents.push_back(parent);
        }
        // Copied under the lock so the reply shows this update even if another request changes the
        // item right after.
        updated = item;
    }
    respondJson(request, response, updated.toJson(), kFileDefaultFields);
}

void FakeDrive::drives(const httplib::Request &request, httplib::Response &response)
{
    if (!authorized(request, response))
        return;
    nlohmann::json list = nlohmann::json::array();
    std::string nextPageToken;
    {
        std::lock_guard lock(m_mutex);
        // A missing or unreadable size falls back to 10, where list answers 400 for an unreadable
        // one. Sizes below 1 are refused next.
        const auto pageSize = number(request.get_param_value("pageSize")).value_or(10);
        const auto start = pageStart(request);
        if (!start || pageSize < 1) {
            sendGoogleError(response, 400, "invalid", "Invalid Value");
            return;
        }
        const auto count = static_cast<std::int64_t>(m_drives.size());
        for (std::int64_t i = *start; i < count && i < *start + pageSize; ++i)
            list.push_back({{"kind", "drive#drive"}, {"id", m_drives[i].id}, {"name", m_drives[i].name}});
        // With 25 drives and the default size, the tokens are "page-10" and "page-20", and the
        // last page of 5 has none.
        if (count > *start + pageSize)
            nextPageToken = "page-" + std::to_string(*start + pageSize);
    }
    nlohmann::json body = {{"kind", "drive#driveList"}, {"drives", list}};
    if (!nextPageToken.empty())
        body["nextPageToken"] = nextPageToken;
    respondJson(request, response, body, "kind,nextPageToken,drives(kind,id,name)");
}

// Takes m_mutex itself, so it must be called without it. The id comes from a counter and not from
// randomness, and is recorded for wasIssued.
std::string FakeDrive::issueId()
{
    // "1" and 32 characters of Drive's id alphabet, different from every id handed out.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::lock_guard lock(m_mutex);
    std::uint64_t seed = ++m_idSequence * 0x9E3779B97F4A7C15ULL;
    std::string id = "1";
    for (int k = 0; k < 32; ++k) {
        seed ^= seed >> 29;
        seed *= 0xBF58476D1CE4E5B9ULL;
        // The top 6 bits of the state give an index from 0 to 63, which matches the 64 characters
        // of the alphabet.
        id += alphabet[(seed >> 58) & 63];
    }
    m_issuedIds.insert(id);
    return id;
}

void FakeDrive::generateIds(const httplib::Request &request, httplib::Response &response)
{
    if (!authorized(request, response))
        return;
    std::int64_t count = 10;
    if (request.has_param("count")) {
        const auto requested = number(request.get_param_value("count"));
        // Unlike the page size in list, a count above 1000 is refused rather than lowered.
        if (!requested || *requested < 1 || *requested > 1000) {
            sendGoogleError(response, 400, "invalid", "Invalid value for count");
            return;
        }
        count = *requested;
    }
    if (request.has_param("space") && request.get_param_value("space") != "drive") {
        sendGoogleError(response, 400, "invalid", "Invalid value for space");
        return;
    }
    nlohmann::json ids = nlohmann::json::array();
    for (std::int64_t i = 0; i < count; ++i)
        ids.push_back(issueId());
    const nlohmann::json body = {{"kind", "drive#generatedIds"}, {"space", "drive"}, {"ids", ids}};
    response.status = 200;
    // Sent directly rather than through respondJson, so a "fields" parameter has no effect here.
    response.set_content(body.dump(), "application/json; charset=UTF-8");
}

void FakeDrive::about(const httplib::Request &request, httplib::Response &response)
{
    if (!authorized(request, response))
        return;
    if (!request.has_param("fields")) {
        // Drive insists on a selection for about.
        sendGoogleError(response, 400, "required", "The 'fields' parameter is required for this method.");
        return;
    }
    nlohmann::json body;
    {
        std::lock_guard lock(m_mutex);
        body = {
            {"kind", "drive#about"},
            {"user",
             {{"kind", "drive#user"}, {"displayName", m_displayName}, {"emailAddress", m_email}, {"me", true},
              {"permissionId", "00000000000000000001"}}},
            {"storageQuota",
             {{"limit", std::to_string(m_quotaLimit)},
              {"usage", std::to_string(m_quotaUsage)},
              {"usageInDrive", std::to_string(m_quotaUsage)},
              {"usageInDriveTrash", "0"}}},
        };
    }
    // The default is never used, because a request without "fields" was refused above.
    respondJson(request, response, body, "");
}

}
