#include "foundation/DamagedJson.h"

#include "foundation/RecordJson.h"

#include <cstring>

namespace DamagedJson {
namespace {

using Json = nlohmann::json;

// The limit of a whole file, where a member's value sits one level down.
constexpr int memberValueDepth = 63;

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One member's text, from its first byte up to the "," or "}" that ends it.
void takeMember(const char *begin, const char *colon, const char *end, Json &members)
{
    if (!colon)
        return;
    const Json key = RecordJson::parseBounded(QByteArray::fromRawData(begin, colon - begin));
    if (!key.is_string())
        return;
    Json value = RecordJson::parseBounded(QByteArray::fromRawData(colon + 1, end - colon - 1), memberValueDepth);
    if (value.is_discarded())
        return;
    members[key.get<std::string>()] = std::move(value);
}

}

Json readableMembers(const QByteArray &text)
{
    Json members = Json::object();
    const char *at = text.constBegin();
    const char *const end = text.constEnd();
    if (end - at >= 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0)
        at += 3;
    while (at < end && isWhitespace(*at))
        ++at;
    if (at == end || *at != '{')
        return members;
    ++at;

    // Only the top level's structure matters here: strings (whose brackets and
    // commas are text) and the nesting of the values. Whether a value is valid is
    // left to its own parse.
    const char *memberStart = at;
    const char *colon = nullptr;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; at < end; ++at) {
        const char c = *at;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            } else if (c == '}') {
                takeMember(memberStart, colon, at, members);
                return members;
            }
            break;
        case ':':
            if (depth == 0 && !colon)
                colon = at;
            break;
        case ',':
            if (depth == 0) {
                takeMember(memberStart, colon, at, members);
                memberStart = at + 1;
                colon = nullptr;
            }
            break;
        default:
            break;
        }
    }
    return members; // cut short: the last member may be incomplete
}

}
