#include "ToolArguments.h"

#include <QString>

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

static QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

static std::string toUtf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

static bool isBlank(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

std::string trimBlanks(const std::string &text)
{
    const QString value = fromUtf8(text);
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && isBlank(value.at(begin)))
        ++begin;
    while (end > begin && isBlank(value.at(end - 1)))
        --end;
    return toUtf8(value.mid(begin, end - begin));
}

std::string trimWhitespace(const std::string &text)
{
    return toUtf8(fromUtf8(text).trimmed());
}

std::string lowerCased(const std::string &text)
{
    return toUtf8(fromUtf8(text).toLower());
}

std::string foldedForSearch(const std::string &text)
{
    return toUtf8(fromUtf8(text).normalized(QString::NormalizationForm_C).toLower().normalized(
        QString::NormalizationForm_C));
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
