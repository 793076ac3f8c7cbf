#include "drive/DriveFileListReader.h"

#include "foundation/JsonScanner.h"
#include "foundation/RecordJson.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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

class PageReader
{
public:
    explicit PageReader(const QByteArray &body) : m_json(body.constData(), body.constData() + body.size()) {}

    DriveFileList read(qsizetype expectedItems)
    {
        if (m_json.peek(0) != Kind::object) {
            m_json.skipValue(0);
            m_json.expectEnd();
            throw RecordJson::DecodeError("expected an object around key files");
        }
        DriveFileList page;
        Seen files = Seen::absent;
        Seen nextPageToken = Seen::absent;
        std::string firstBadItem; // why the kept `files` array fails, if it does
        if (m_json.enterObject()) {
            do {
                const std::string_view key = m_json.key();
                if (key == "files") {
                    page.files.clear();
                    firstBadItem.clear();
                    const Kind kind = m_json.peek(1);
                    if (kind == Kind::array) {
                        page.files.reserve(expectedItems);
                        files = Seen::value;
                        readItems(page.files, firstBadItem);
                    } else {
                        files = kind == Kind::null ? Seen::absent : Seen::wrongType;
                        m_json.skipValue(1);
                    }
                } else if (key == "nextPageToken") {
                    const Kind kind = m_json.peek(1);
                    if (kind == Kind::string) {
                        page.nextPageToken = m_json.string();
                        nextPageToken = Seen::value;
                    } else {
                        page.nextPageToken.reset();
                        nextPageToken = kind == Kind::null ? Seen::absent : Seen::wrongType;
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
        if (nextPageToken == Seen::wrongType)
            throw RecordJson::DecodeError("wrong type for key nextPageToken");
        return page;
    }

private:
    JsonScanner m_json;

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

    // Appends the item at the cursor, or returns why it is not one.
    const char *readItem(QList<DriveFile> &items)
    {
        constexpr int depth = kItemDepth + 1;
        DriveFile item;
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
                    case Field::mimeType: item.mimeType = m_json.string(); break;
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
        items.append(std::move(item));
        return nullptr;
    }

    // The `parents` array at the cursor into the item; false when an element is
    // not a text (the array is still read to its end).
    bool readParents(DriveFile &item)
    {
        constexpr int depth = kItemDepth + 2;
        QStringList parents;
        bool allTexts = true;
        if (m_json.enterArray()) {
            do {
                if (m_json.peek(depth) == Kind::string) {
                    parents.append(m_json.string());
                } else {
                    allTexts = false;
                    m_json.skipValue(depth);
                }
            } while (m_json.nextElement());
        }
        item.parents = std::move(parents);
        return allTexts;
    }
};

}

DriveFileList read(const QByteArray &body)
{
    // About one item per 200 bytes of a page as Drive writes it.
    const qsizetype expectedItems = std::min<qsizetype>(body.size() / 200, 1000);
    return PageReader(body).read(expectedItems);
}

}
