#include "fakes/DriveFieldMask.h"

#include <cctype>

namespace fakes {

namespace {

struct Parser
{
    const std::string &text;
    std::size_t pos = 0;

    void skipSpace()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    bool atEnd()
    {
        skipSpace();
        return pos >= text.size();
    }
    std::string name()
    {
        skipSpace();
        const std::size_t start = pos;
        while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_' || text[pos] == '*'))
            ++pos;
        return text.substr(start, pos - start);
    }
};

}

std::optional<DriveFieldMask> DriveFieldMask::parse(const std::string &expression)
{
    // list := item ("," item)* ; item := name ("/" item | "(" list ")")?
    struct Local
    {
        static bool list(Parser &p, DriveFieldMask &into, char closer)
        {
            into.m_everything = false;
            for (;;) {
                if (!item(p, into))
                    return false;
                p.skipSpace();
                if (p.pos < p.text.size() && p.text[p.pos] == ',') {
                    ++p.pos;
                    continue;
                }
                if (closer == 0)
                    return p.atEnd();
                if (p.pos < p.text.size() && p.text[p.pos] == closer) {
                    ++p.pos;
                    return true;
                }
                return false;
            }
        }
        static bool item(Parser &p, DriveFieldMask &into)
        {
            const std::string key = p.name();
            if (key.empty())
                return false;
            if (key == "*") {
                into.m_everything = true;
                return true;
            }
            DriveFieldMask &child = into.m_children[key];
            p.skipSpace();
            if (p.pos < p.text.size() && p.text[p.pos] == '/') {
                ++p.pos;
                child.m_everything = false;
                return item(p, child);
            }
            if (p.pos < p.text.size() && p.text[p.pos] == '(') {
                ++p.pos;
                return list(p, child, ')');
            }
            return true;
        }
    };
    Parser parser{expression};
    DriveFieldMask mask;
    if (!Local::list(parser, mask, 0))
        return std::nullopt;
    return mask;
}

nlohmann::json DriveFieldMask::apply(const nlohmann::json &value) const
{
    if (m_everything)
        return value;
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto &element : value)
            out.push_back(apply(element));
        return out;
    }
    if (!value.is_object())
        return value;
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[key, child] : m_children) {
        if (value.contains(key))
            out[key] = child.apply(value.at(key));
    }
    return out;
}

}
