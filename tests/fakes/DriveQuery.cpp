#include "fakes/DriveQuery.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace fakes {

namespace {

struct Token
{
    enum Kind { word, text, symbol, end } kind = end;
    std::string value;
};

std::optional<std::vector<Token>> tokenize(const std::string &query)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < query.size()) {
        const char c = query[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '\'') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < query.size()) {
                if (query[i] == '\\' && i + 1 < query.size()) {
                    value += query[i + 1];
                    i += 2;
                } else if (query[i] == '\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += query[i++];
                }
            }
            if (!closed)
                return std::nullopt;
            tokens.push_back({Token::text, value});
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::string value;
            while (i < query.size() && (std::isalnum(static_cast<unsigned char>(query[i])) || query[i] == '_' || query[i] == '-' || query[i] == ':' || query[i] == '.'))
                value += query[i++];
            tokens.push_back({Token::word, value});
        } else if (c == '!' && i + 1 < query.size() && query[i + 1] == '=') {
            tokens.push_back({Token::symbol, "!="});
            i += 2;
        } else if (c == '<' || c == '>') {
            std::string op(1, c);
            ++i;
            if (i < query.size() && query[i] == '=')
                op += query[i++];
            tokens.push_back({Token::symbol, op});
        } else if (std::string("=(){}").find(c) != std::string::npos) {
            tokens.push_back({Token::symbol, std::string(1, c)});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    tokens.push_back({Token::end, {}});
    return tokens;
}

bool containsText(const std::string &haystack, const std::string &needle)
{
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return s;
    };
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

class QueryParser
{
public:
    explicit QueryParser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    std::optional<DriveItemPredicate> parseAll()
    {
        auto result = orExpression();
        if (!result || peek().kind != Token::end)
            return std::nullopt;
        return result;
    }

private:
    const Token &peek() const { return m_tokens[m_pos]; }
    Token next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }
    bool acceptWord(const char *word)
    {
        if (peek().kind == Token::word && peek().value == word) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool acceptSymbol(const char *symbol)
    {
        if (peek().kind == Token::symbol && peek().value == symbol) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::optional<DriveItemPredicate> orExpression()
    {
        auto left = andExpression();
        while (left && acceptWord("or")) {
            auto right = andExpression();
            if (!right)
                return std::nullopt;
            left = [l = *left, r = *right](const FakeDriveItem &item) { return l(item) || r(item); };
        }
        return left;
    }

    std::optional<DriveItemPredicate> andExpression()
    {
        auto left = unary();
        while (left && acceptWord("and")) {
            auto right = unary();
            if (!right)
                return std::nullopt;
            left = [l = *left, r = *right](const FakeDriveItem &item) { return l(item) && r(item); };
        }
        return left;
    }

    std::optional<DriveItemPredicate> unary()
    {
        if (acceptWord("not")) {
            auto inner = unary();
            if (!inner)
                return std::nullopt;
            return [i = *inner](const FakeDriveItem &item) { return !i(item); };
        }
        if (acceptSymbol("(")) {
            auto inner = orExpression();
            if (!inner || !acceptSymbol(")"))
                return std::nullopt;
            return inner;
        }
        return clause();
    }

    std::optional<bool> boolean()
    {
        const Token token = next();
        if (token.kind == Token::word && token.value == "true")
            return true;
        if (token.kind == Token::word && token.value == "false")
            return false;
        return std::nullopt;
    }

    std::optional<DriveItemPredicate> clause()
    {
        const Token first = next();
        if (first.kind == Token::text) {
            // 'value' in parents | owners
            if (!acceptWord("in"))
                return std::nullopt;
            const Token collection = next();
            const std::string value = collection.value == "parents" ? canonicalFolderId(first.value) : first.value;
            if (collection.kind == Token::word && collection.value == "parents")
                return [value](const FakeDriveItem &item) {
                    return std::find(item.parents.begin(), item.parents.end(), value) != item.parents.end();
                };
            if (collection.kind == Token::word && collection.value == "owners")
                return [value](const FakeDriveItem &item) { return value == "me" ? item.ownedByMe : false; };
            return std::nullopt;
        }
        if (first.kind != Token::word)
            return std::nullopt;
        const std::string field = first.value;
        if (field == "trashed" || field == "starred" || field == "sharedWithMe") {
            bool wanted = true;
            if (acceptSymbol("=")) {
                const auto value = boolean();
                if (!value)
                    return std::nullopt;
                wanted = *value;
            } else if (field != "sharedWithMe") {
                return std::nullopt;
            }
            return [field, wanted](const FakeDriveItem &item) {
                const bool actual = field == "trashed" ? item.trashed : field == "starred" ? item.starred : item.sharedWithMe;
                return actual == wanted;
            };
        }
        if (field == "appProperties") {
            if (!acceptWord("has") || !acceptSymbol("{") || !acceptWord("key") || !acceptSymbol("="))
                return std::nullopt;
            const Token key = next();
            if (key.kind != Token::text || !acceptWord("and") || !acceptWord("value") || !acceptSymbol("="))
                return std::nullopt;
            const Token value = next();
            if (value.kind != Token::text || !acceptSymbol("}"))
                return std::nullopt;
            return [k = key.value, v = value.value](const FakeDriveItem &item) {
                return item.appProperties.contains(k) && item.appProperties.at(k).is_string()
                    && item.appProperties.at(k).get<std::string>() == v;
            };
        }
        if (field == "name" || field == "mimeType" || field == "fullText" || field == "modifiedTime") {
            std::string op;
            if (acceptWord("contains"))
                op = "contains";
            else if (peek().kind == Token::symbol)
                op = next().value;
            const Token value = next();
            if (value.kind != Token::text || op.empty())
                return std::nullopt;
            if (field == "fullText" && op != "contains")
                return std::nullopt;
            return [field, op, v = value.value](const FakeDriveItem &item) {
                const std::string &actual = field == "mimeType" ? item.mimeType
                    : field == "modifiedTime"                   ? item.modifiedTime
                                                                : item.name;
                if (op == "contains")
                    return containsText(actual, v);
                if (op == "=")
                    return actual == v;
                if (op == "!=")
                    return actual != v;
                if (op == "<")
                    return actual < v;
                if (op == "<=")
                    return actual <= v;
                if (op == ">")
                    return actual > v;
                if (op == ">=")
                    return actual >= v;
                return false;
            };
        }
        return std::nullopt;
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
};

}

std::optional<DriveItemPredicate> parseDriveQuery(const std::string &query)
{
    if (query.empty())
        return DriveItemPredicate([](const FakeDriveItem &) { return true; });
    auto tokens = tokenize(query);
    if (!tokens)
        return std::nullopt;
    return QueryParser(std::move(*tokens)).parseAll();
}

}
