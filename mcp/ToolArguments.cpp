#include "ToolArguments.h"

#include "LocalPaths.h"

#include <glib.h>

#include <cmath>

namespace ToolArguments {

std::optional<std::string> text(const nlohmann::json &arguments, const char *key)
{
    if (!arguments.is_object())
        return std::nullopt;
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

namespace {

// The readers below work on code points; text that is not UTF-8 (it cannot come
// through JSON, but a caller may hand anything) has each broken sequence
// replaced by U+FFFD first, as any text view would show it.
std::string wellFormed(const std::string &text)
{
    if (LocalPaths::isValidUtf8(text) && text.find('\0') == std::string::npos)
        return text;
    gchar *repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(repaired);
    g_free(repaired);
    return result;
}

std::string ownedText(gchar *text)
{
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

bool isSeparator(gunichar character)
{
    const GUnicodeType type = g_unichar_type(character);
    return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_LINE_SEPARATOR
        || type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

bool isBlank(gunichar character)
{
    return character == '\t' || g_unichar_type(character) == G_UNICODE_SPACE_SEPARATOR;
}

// White space as a text field trims it: the ASCII controls from tab to carriage
// return, next line, no-break space and every Unicode separator.
bool isWhiteSpace(gunichar character)
{
    return character == ' ' || (character >= '\t' && character <= '\r') || character == 0x85
        || character == 0xA0 || isSeparator(character);
}

template <typename Predicate>
std::string trimmed(const std::string &raw, Predicate drops)
{
    const std::string text = wellFormed(raw);
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin < end && drops(g_utf8_get_char(begin)))
        begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char *last = g_utf8_find_prev_char(begin, end);
        if (!last || !drops(g_utf8_get_char(last)))
            break;
        end = last;
    }
    return std::string(begin, end);
}

std::string composed(const std::string &text)
{
    return ownedText(g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC));
}

} // namespace

std::string trimBlanks(const std::string &text)
{
    return trimmed(text, isBlank);
}

std::string trimWhitespace(const std::string &text)
{
    return trimmed(text, isWhiteSpace);
}

std::string lowerCased(const std::string &text)
{
    const std::string valid = wellFormed(text);
    return ownedText(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
}

std::string foldedForSearch(const std::string &text)
{
    return composed(lowerCased(composed(wellFormed(text))));
}

int clampLimit(const nlohmann::json &arguments, int defaultValue)
{
    double value = defaultValue;
    if (arguments.is_object()) {
        const auto found = arguments.find("limite");
        if (found != arguments.end()) {
            if (found->is_boolean())
                value = found->get<bool>() ? 1 : 0;
            else if (found->is_number())
                value = found->get<double>();
        }
    }
    if (std::isnan(value))
        value = defaultValue;
    value = std::trunc(value);
    if (value < 2)
        return 1;
    if (value > 200)
        return 200;
    return static_cast<int>(value);
}

} // namespace ToolArguments
