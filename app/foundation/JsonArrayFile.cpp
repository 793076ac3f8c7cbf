#include "foundation/JsonArrayFile.h"

#include "foundation/RecordJson.h"

#include <stdexcept>

namespace JsonArrayFile {

QByteArray encode(const nlohmann::json &array)
{
    const std::string compact = array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    QByteArray bytes;
    bytes.reserve(qsizetype(compact.size() + compact.size() / 16));
    // Outside texts a compact dump holds no "/", so every slash is inside a text.
    for (const char c : compact) {
        if (c == '/')
            bytes.append('\\');
        bytes.append(c);
    }
    return bytes;
}

nlohmann::json decode(const QByteArray &bytes)
{
    // Bounded depth: a damaged or hostile file nested thousands of levels deep is
    // refused like any other unreadable file instead of exhausting the stack.
    nlohmann::json parsed = RecordJson::parseBounded(bytes);
    if (parsed.is_discarded())
        throw std::runtime_error("not valid JSON");
    if (!parsed.is_array())
        throw std::runtime_error("expected a JSON array");
    return parsed;
}

PlatformError decodeFailure(const QString &description)
{
    PlatformError error;
    error.domain = ErrorDomain::cocoa;
    error.code = 4864; // the platform decoder's "data corrupted" code
    error.typeName = QStringLiteral("Swift.DecodingError");
    error.description = description;
    return error;
}

}
