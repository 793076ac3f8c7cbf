#include "drive/DriveFileListReader.h"

#include "foundation/RecordJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>

namespace DriveFileListReader {
namespace {

// The nesting limit of RecordJson::parseBounded: deeper text is unreadable.
constexpr int kMaxDepth = 64;

// What a key's last value was: nothing (absent or null), a value of the expected
// type, or one of another type. Only the last occurrence of a key counts.
enum class Seen { absent, value, wrongType };

enum class Field { id, name, mimeType, size, modifiedTime, resourceKey, parents, starred, thumbnailLink, driveId,
                   md5Checksum, directDownloadURL, sourceService, unknown };
constexpr std::size_t kFieldCount = std::size_t(Field::unknown);

Field fieldNamed(const std::string &key)
{
    static const std::array<const char *, kFieldCount> names = {
        "id", "name", "mimeType", "size", "modifiedTime", "resourceKey", "parents", "starred", "thumbnailLink",
        "driveId", "md5Checksum", "directDownloadURL", "sourceService"};
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (key == names[i])
            return Field(i);
    }
    return Field::unknown;
}

QString text(const std::string &value)
{
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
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

// The SAX events of one page. Positions: the page object (depth 1), the `files`
// array (2), one item (3), an item's `parents` array (4). Any value this reader
// does not keep (an unknown key's, or one of the wrong type) is skipped whole,
// counting only its nesting.
class PageHandler final : public nlohmann::json_sax<nlohmann::json>
{
public:
    DriveFileList page;
    bool notAnObject = false;
    bool tooDeep = false;

    // Whether the page's own keys held what they must, after the last event.
    Seen files = Seen::absent;
    Seen nextPageToken = Seen::absent;
    std::string firstBadItem; // the reason the kept `files` array fails, if any

    bool null() override { return primitive(Kind::null); }
    bool boolean(bool value) override
    {
        m_bool = value;
        return primitive(Kind::boolean);
    }
    bool number_integer(number_integer_t) override { return primitive(Kind::other); }
    bool number_unsigned(number_unsigned_t) override { return primitive(Kind::other); }
    bool number_float(number_float_t, const string_t &) override { return primitive(Kind::other); }
    bool binary(binary_t &) override { return primitive(Kind::other); }
    bool string(string_t &value) override
    {
        m_string = &value;
        return primitive(Kind::string);
    }

    bool start_object(std::size_t) override { return startContainer(true); }
    bool start_array(std::size_t) override { return startContainer(false); }
    bool end_object() override { return endContainer(); }
    bool end_array() override { return endContainer(); }

    bool key(string_t &key) override
    {
        if (!deepEnough())
            return false;
        if (m_skipDepth > 0)
            return true;
        if (m_open == 1)
            m_pageKey = key == "files" ? PageKey::files : key == "nextPageToken" ? PageKey::nextPageToken : PageKey::other;
        else if (m_open == 3)
            m_field = fieldNamed(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    enum class Kind { null, boolean, string, other };
    enum class PageKey { files, nextPageToken, other };

    int m_open = 0;      // containers open around the next event
    int m_skipDepth = 0; // containers open inside a value being skipped
    PageKey m_pageKey = PageKey::other;
    Field m_field = Field::unknown;
    bool m_bool = false;
    string_t *m_string = nullptr;

    // The item being read, and what each of its keys last held.
    DriveFile m_item;
    std::array<Seen, kFieldCount> m_seen{};
    QStringList m_parents;
    bool m_parentsWrong = false;
    bool m_itemsFailed = false; // an element of the current `files` array fails

    bool deepEnough()
    {
        if (m_open > kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }

    bool primitive(Kind kind)
    {
        if (!deepEnough())
            return false;
        if (m_skipDepth > 0)
            return true;
        switch (m_open) {
        case 0:
            notAnObject = true; // a page is an object
            return true;
        case 1:
            pageValue(kind);
            return true;
        case 2:
            failItems("expected an object around key id"); // an element that is not an object
            return true;
        case 3:
            itemValue(kind);
            return true;
        case 4:
            if (kind != Kind::string)
                m_parentsWrong = true;
            else
                m_parents.append(text(*m_string));
            return true;
        default:
            return true;
        }
    }

    void pageValue(Kind kind)
    {
        if (m_pageKey == PageKey::files) {
            files = kind == Kind::null ? Seen::absent : Seen::wrongType;
            page.files.clear();
        } else if (m_pageKey == PageKey::nextPageToken) {
            if (kind == Kind::string) {
                page.nextPageToken = text(*m_string);
                nextPageToken = Seen::value;
            } else {
                page.nextPageToken.reset();
                nextPageToken = kind == Kind::null ? Seen::absent : Seen::wrongType;
            }
        }
    }

    void itemValue(Kind kind)
    {
        if (m_field == Field::unknown)
            return;
        const std::size_t slot = std::size_t(m_field);
        if (kind == Kind::null) {
            m_seen[slot] = Seen::absent;
            return;
        }
        if (m_field == Field::starred) {
            m_seen[slot] = kind == Kind::boolean ? Seen::value : Seen::wrongType;
            if (kind == Kind::boolean)
                m_item.starred = m_bool;
            return;
        }
        if (kind != Kind::string || m_field == Field::parents) {
            m_seen[slot] = Seen::wrongType;
            return;
        }
        m_seen[slot] = Seen::value;
        const QString value = text(*m_string);
        switch (m_field) {
        case Field::id: m_item.id = value; break;
        case Field::name: m_item.name = value; break;
        case Field::mimeType: m_item.mimeType = value; break;
        default: *stringField(m_item, m_field) = value; break;
        }
    }

    bool startContainer(bool object)
    {
        if (!deepEnough())
            return false;
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            ++m_open;
            return true;
        }
        bool skip = false;
        switch (m_open) {
        case 0:
            notAnObject = !object;
            skip = !object;
            break;
        case 1:
            if (m_pageKey == PageKey::files) {
                page.files.clear();
                m_itemsFailed = false;
                firstBadItem.clear();
                files = object ? Seen::wrongType : Seen::value;
                skip = object;
            } else {
                if (m_pageKey == PageKey::nextPageToken) {
                    page.nextPageToken.reset();
                    nextPageToken = Seen::wrongType;
                }
                skip = true;
            }
            break;
        case 2:
            if (!object) {
                failItems("expected an object around key id");
                skip = true;
            } else {
                m_item = DriveFile();
                m_seen.fill(Seen::absent);
            }
            break;
        case 3:
            if (m_field == Field::parents && !object) {
                m_parents.clear();
                m_parentsWrong = false;
            } else {
                if (m_field != Field::unknown)
                    m_seen[std::size_t(m_field)] = Seen::wrongType;
                skip = true;
            }
            break;
        default:
            skip = true;
            break;
        }
        ++m_open;
        if (skip)
            m_skipDepth = 1;
        return true;
    }

    bool endContainer()
    {
        --m_open;
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_open == 2)
            finishItem();
        else if (m_open == 3) {
            const std::size_t slot = std::size_t(Field::parents);
            m_seen[slot] = m_parentsWrong ? Seen::wrongType : Seen::value;
            m_item.parents = std::move(m_parents);
            m_parents = QStringList();
        }
        return true;
    }

    void failItems(const char *reason)
    {
        if (!m_itemsFailed)
            firstBadItem = reason;
        m_itemsFailed = true;
    }

    void finishItem()
    {
        if (m_itemsFailed)
            return;
        static const std::array<const char *, 3> required = {"id", "name", "mimeType"};
        for (std::size_t i = 0; i < required.size(); ++i) {
            if (m_seen[i] == Seen::absent)
                return failItems("missing key");
            if (m_seen[i] == Seen::wrongType)
                return failItems("wrong type");
        }
        for (std::size_t i = required.size(); i < kFieldCount; ++i) {
            if (m_seen[i] == Seen::wrongType)
                return failItems("wrong type");
            if (m_seen[i] == Seen::absent) {
                // A null after a value: the key counts as absent.
                if (std::optional<QString> *field = stringField(m_item, Field(i)))
                    field->reset();
                else if (Field(i) == Field::parents)
                    m_item.parents.reset();
                else if (Field(i) == Field::starred)
                    m_item.starred.reset();
            }
        }
        page.files.append(std::move(m_item));
        m_item = DriveFile();
    }

public:
    bool itemsFailed() const { return m_itemsFailed; }
};

}

DriveFileList read(const QByteArray &body)
{
    PageHandler handler;
    // About one item per 200 bytes of a page as Drive writes it.
    handler.page.files.reserve(std::min<qsizetype>(body.size() / 200, 1000));
    const bool parsed = nlohmann::json::sax_parse(body.constBegin(), body.constEnd(), &handler);
    if (!parsed || handler.tooDeep)
        throw RecordJson::DecodeError("the reply is not valid JSON");
    if (handler.notAnObject)
        throw RecordJson::DecodeError("expected an object around key files");
    if (handler.files == Seen::absent)
        throw RecordJson::DecodeError("missing key files");
    if (handler.files == Seen::wrongType)
        throw RecordJson::DecodeError("wrong type for key files");
    if (handler.itemsFailed())
        throw RecordJson::DecodeError(handler.firstBadItem);
    if (handler.nextPageToken == Seen::wrongType)
        throw RecordJson::DecodeError("wrong type for key nextPageToken");
    return std::move(handler.page);
}

}
