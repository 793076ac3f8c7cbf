#include "drive/DriveFileListReader.h"

#include "foundation/JsonScanner.h"
#include "foundation/RecordJson.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace DriveFileListReader {
namespace {

using Kind = JsonScanner::Kind;

// What a key's last value was: nothing (absent or null), a value of the expected
// type, or one of another type. Only the last occurrence of a key counts.
enum class Seen { absent, value, wrongType };

enum class Field { id, name, mimeType, size, modifiedTime, resourceKey, parents, starred, thumbnailLink, driveId,
                   md5Checksum, directDownloadURL, sourceService, unknown };
constexpr std::size_t kFieldCount = std::size_t(Field::unknown);
constexpr std::size_t kRequiredFields = 3; // id, name, mimeType

// Depths: the page object is at 0, the `files` array at 1, an item at 2, an item's
// values at 3, the elements of its `parents` at 4.
constexpr int kItemDepth = 2;

Field fieldNamed(std::string_view key)
{
    static constexpr std::array<std::string_view, kFieldCount> names = {
        "id", "name", "mimeType", "size", "modifiedTime", "resourceKey", "parents", "starred", "thumbnailLink",
        "driveId", "md5Checksum", "directDownloadURL", "sourceService"};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (key == names[i])
            return Field(i);
    }
    return Field::unknown;
}

std::optional<QString> *stringField(DriveFile &file, Field field)
{
    switch (field) {
    case Field::size: return &file.size;
    case Field::modifiedTime: return &file.modifiedTime;
    case Field::resourceKey: return &file.resourceKey;
    case Field::thumbnailLink: return &file.thumbnailLink;
    case Field::driveId: return &file.driveId;
    case Field::md5Checksum: return &file.md5Checksum;
    case Field::directDownloadURL: return &file.directDownloadURL;
    case Field::sourceService: return &file.sourceService;
    default: return nullptr;
    }
}

// The last few texts read under one key, handed out again as the same QString: the
// items of a folder share their parent, a few MIME types and often a date, a size or
// a drive, and a shared QString costs no allocation (nor fresh memory) of its own.
class RecentTexts
{
public:
    QString take(const JsonScanner::Text &text)
    {
        for (const Entry &entry : m_entries) {
            if (entry.filled && entry.utf8 == text.utf8)
                return entry.value;
        }
        Entry &slot = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        slot.utf8.assign(text.utf8);
        slot.value = text.toString();
        slot.filled = true;
        return slot.value;
    }

private:
    struct Entry {
        std::string utf8;
        QString value;
        bool filled = false;
    };
    std::array<Entry, 4> m_entries;
    std::size_t m_next = 0;
};

class PageReader
{
public:
    explicit PageReader(const QByteArray &body) : m_json(body.constData(), body.constData() + body.size()) {}

    // Appends the page's items to `items` and returns its token; on a page that is
    // not one, `items` are left as they were.
    std::optional<QString> readOnto(QList<DriveFile> &items, qsizetype expectedItems)
    {
        const qsizetype before = items.size();
        try {
            return readPage(items, before, expectedItems);
        } catch (const RecordJson::DecodeError &) {
            items.resize(before);
            throw;
        }
    }

private:
    std::optional<QString> readPage(QList<DriveFile> &items, qsizetype before, qsizetype expectedItems)
    {
        if (m_json.peek(0) != Kind::object) {
            m_json.skipValue(0);
            m_json.expectEnd();
            throw RecordJson::DecodeError("expected an object around key files");
        }
        std::optional<QString> nextPageToken;
        Seen files = Seen::absent;
        Seen token = Seen::absent;
        std::string firstBadItem; // why the kept `files` array fails, if it does
        if (m_json.enterObject()) {
            do {
                const std::string_view key = m_json.key();
                if (key == "files") {
                    items.resize(before);
                    firstBadItem.clear();
                    const Kind kind = m_json.peek(1);
                    if (kind == Kind::array) {
                        // Only an empty list is reserved for: QList::reserve copies
                        // every item into a new block, where growing item by item
                        // reallocates the block itself.
                        if (items.isEmpty())
                            items.reserve(expectedItems);
                        files = Seen::value;
                        readItems(items, firstBadItem);
                    } else {
                        files = kind == Kind::null ? Seen::absent : Seen::wrongType;
                        m_json.skipValue(1);
                    }
                } else if (key == "nextPageToken") {
                    const Kind kind = m_json.peek(1);
                    if (kind == Kind::string) {
                        nextPageToken = m_json.string();
                        token = Seen::value;
                    } else {
                        nextPageToken.reset();
                        token = kind == Kind::null ? Seen::absent : Seen::wrongType;
                        m_json.skipValue(1);
                    }
                } else {
                    m_json.skipValue(1);
                }
            } while (m_json.nextMember());
        }
        m_json.expectEnd();
        if (files == Seen::absent)
            throw RecordJson::DecodeError("missing key files");
        if (files == Seen::wrongType)
            throw RecordJson::DecodeError("wrong type for key files");
        if (!firstBadItem.empty())
            throw RecordJson::DecodeError(firstBadItem);
        if (token == Seen::wrongType)
            throw RecordJson::DecodeError("wrong type for key nextPageToken");
        return nextPageToken;
    }

    JsonScanner m_json;
    RecentTexts m_mimeTypes;
    RecentTexts m_sizes;
    RecentTexts m_modifiedTimes;
    RecentTexts m_driveIds;
    RecentTexts m_sourceServices;
    RecentTexts m_parentIds;
    std::vector<QString> m_parents; // the item's, while they are read
    QStringList m_lastParents;

    // The items of one `files` array. After the first bad one the rest are only
    // checked as text: one bad item fails the whole array.
    void readItems(QList<DriveFile> &items, std::string &firstBadItem)
    {
        if (!m_json.enterArray())
            return;
        do {
            if (!firstBadItem.empty()) {
                m_json.skipValue(kItemDepth);
            } else if (m_json.peek(kItemDepth) != Kind::object) {
                firstBadItem = "expected an object around key id";
                m_json.skipValue(kItemDepth);
            } else if (const char *reason = readItem(items)) {
                firstBadItem = reason;
            }
        } while (m_json.nextElement());
    }

    // Appends the item at the cursor, or returns why it is not one. The record is
    // filled where it stays in the list rather than moved there.
    const char *readItem(QList<DriveFile> &items)
    {
        DriveFile &item = items.emplaceBack();
        const char *reason = readItemInto(item);
        if (reason)
            items.removeLast();
        return reason;
    }

    const char *readItemInto(DriveFile &item)
    {
        constexpr int depth = kItemDepth + 1;
        std::array<Seen, kFieldCount> seen{};
        if (m_json.enterObject()) {
            do {
                const Field field = fieldNamed(m_json.key());
                const Kind kind = m_json.peek(depth);
                if (field == Field::unknown) {
                    m_json.skipValue(depth);
                    continue;
                }
                Seen &slot = seen[std::size_t(field)];
                if (kind == Kind::null) {
                    m_json.null();
                    slot = Seen::absent;
                } else if (field == Field::starred) {
                    if (kind == Kind::boolean) {
                        item.starred = m_json.boolean();
                        slot = Seen::value;
                    } else {
                        m_json.skipValue(depth);
                        slot = Seen::wrongType;
                    }
                } else if (field == Field::parents) {
                    slot = kind == Kind::array && readParents(item) ? Seen::value : Seen::wrongType;
                    if (kind != Kind::array)
                        m_json.skipValue(depth);
                } else if (kind != Kind::string) {
                    m_json.skipValue(depth);
                    slot = Seen::wrongType;
                } else {
                    slot = Seen::value;
                    switch (field) {
                    case Field::id: item.id = m_json.string(); break;
                    case Field::name: item.name = m_json.string(); break;
                    case Field::mimeType: item.mimeType = m_mimeTypes.take(m_json.text()); break;
                    case Field::size: item.size = m_sizes.take(m_json.text()); break;
                    case Field::modifiedTime: item.modifiedTime = m_modifiedTimes.take(m_json.text()); break;
                    case Field::driveId: item.driveId = m_driveIds.take(m_json.text()); break;
                    case Field::sourceService: item.sourceService = m_sourceServices.take(m_json.text()); break;
                    default: *stringField(item, field) = m_json.string(); break;
                    }
                }
            } while (m_json.nextMember());
        }
        for (std::size_t i = 0; i < kRequiredFields; ++i) {
            if (seen[i] == Seen::absent)
                return "missing key";
            if (seen[i] == Seen::wrongType)
                return "wrong type";
        }
        for (std::size_t i = kRequiredFields; i < kFieldCount; ++i) {
            if (seen[i] == Seen::wrongType)
                return "wrong type";
            if (seen[i] == Seen::absent) {
                // A null after a value: the key counts as absent.
                if (std::optional<QString> *field = stringField(item, Field(i)))
                    field->reset();
                else if (Field(i) == Field::parents)
                    item.parents.reset();
                else if (Field(i) == Field::starred)
                    item.starred.reset();
            }
        }
        return nullptr;
    }

    // The `parents` array at the cursor into the item; false when an element is
    // not a text (the array is still read to its end). Items of one folder share one
    // list of parents.
    bool readParents(DriveFile &item)
    {
        constexpr int depth = kItemDepth + 2;
        m_parents.clear();
        bool allTexts = true;
        if (m_json.enterArray()) {
            do {
                if (m_json.peek(depth) == Kind::string) {
                    m_parents.push_back(m_parentIds.take(m_json.text()));
                } else {
                    allTexts = false;
                    m_json.skipValue(depth);
                }
            } while (m_json.nextElement());
        }
        if (!std::equal(m_parents.begin(), m_parents.end(), m_lastParents.begin(), m_lastParents.end()))
            m_lastParents = QStringList(m_parents.begin(), m_parents.end());
        item.parents = m_lastParents;
        return allTexts;
    }
};

}

namespace {

constexpr std::string_view kTokenKey = "\"nextPageToken\"";
// Drive's tokens are a few hundred bytes; looking further for the end of a text that
// is not one would cost the main thread a pass over the page.
constexpr std::ptrdiff_t kLongestHintedToken = 4096;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A token's text between its quotes, when it is plain: no escape, no quote, no
// control character.
std::optional<QString> plainToken(const char *begin, const char *end)
{
    for (const char *at = begin; at != end; ++at) {
        if (*at == '\\' || *at == '"' || static_cast<unsigned char>(*at) < 0x20)
            return std::nullopt;
    }
    return QString::fromUtf8(begin, qsizetype(end - begin));
}

// {"nextPageToken":"TOKEN", ...
std::optional<QString> tokenAsFirstMember(const char *at, const char *end)
{
    const auto skipSpace = [&] {
        while (at != end && isJsonSpace(*at))
            ++at;
    };
    if (end - at >= 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0)
        at += 3;
    skipSpace();
    if (at == end || *at != '{')
        return std::nullopt;
    ++at;
    skipSpace();
    if (std::size_t(end - at) < kTokenKey.size() || std::memcmp(at, kTokenKey.data(), kTokenKey.size()) != 0)
        return std::nullopt;
    at += kTokenKey.size();
    skipSpace();
    if (at == end || *at != ':')
        return std::nullopt;
    ++at;
    skipSpace();
    if (at == end || *at != '"')
        return std::nullopt;
    const char *tokenBegin = at + 1;
    const std::ptrdiff_t searched = std::min(end - tokenBegin, kLongestHintedToken + 1);
    const auto *closing = static_cast<const char *>(std::memchr(tokenBegin, '"', std::size_t(searched)));
    if (!closing)
        return std::nullopt;
    return plainToken(tokenBegin, closing);
}

// ..., "nextPageToken":"TOKEN"}
std::optional<QString> tokenAsLastMember(const char *begin, const char *at)
{
    const auto skipSpaceBack = [&] {
        while (at != begin && isJsonSpace(at[-1]))
            --at;
    };
    const auto takeBack = [&](char c) {
        skipSpaceBack();
        if (at == begin || at[-1] != c)
            return false;
        --at;
        return true;
    };
    if (!takeBack('}') || !takeBack('"'))
        return std::nullopt;
    const char *tokenEnd = at;
    while (at != begin && at[-1] != '"' && tokenEnd - at < kLongestHintedToken)
        --at;
    if (at == begin || at[-1] != '"')
        return std::nullopt;
    const char *tokenBegin = at;
    --at; // the opening quote
    if (at != begin && at[-1] == '\\')
        return std::nullopt; // an escaped quote: inside some other text
    if (!takeBack(':'))
        return std::nullopt;
    skipSpaceBack();
    if (std::size_t(at - begin) < kTokenKey.size()
        || std::memcmp(at - kTokenKey.size(), kTokenKey.data(), kTokenKey.size()) != 0)
        return std::nullopt;
    at -= kTokenKey.size();
    skipSpaceBack();
    if (at == begin || (at[-1] != ',' && at[-1] != '{'))
        return std::nullopt;
    return plainToken(tokenBegin, tokenEnd);
}

}

std::optional<QString> nextPageTokenHint(const QByteArray &body)
{
    const char *begin = body.constData();
    const char *end = begin + body.size();
    if (std::optional<QString> first = tokenAsFirstMember(begin, end))
        return first;
    return tokenAsLastMember(begin, end);
}

std::optional<QString> readOnto(const QByteArray &body, QList<DriveFile> &items)
{
    // About one item per 200 bytes of a page as Drive writes it.
    const qsizetype expectedItems = std::min<qsizetype>(body.size() / 200, 1000);
    return PageReader(body).readOnto(items, expectedItems);
}

DriveFileList read(const QByteArray &body)
{
    DriveFileList page;
    page.nextPageToken = readOnto(body, page.files);
    return page;
}

}
