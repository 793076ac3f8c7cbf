#include "fakes/FaultRuleText.h"

#include <charconv>

namespace fakes {

namespace {

std::optional<std::int64_t> count(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

}

std::optional<FaultRule> parseFaultRule(const std::string &text, std::string &error)
{
    FaultRule rule;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string field = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "campo sem nome=valor: " + field;
            return std::nullopt;
        }
        const std::string name = field.substr(0, equals);
        const std::string value = field.substr(equals + 1);
        if (name == "method") {
            rule.match.method = value;
            continue;
        }
        if (name == "path") {
            rule.match.pathPrefix = value;
            continue;
        }
        if (name.rfind("query.", 0) == 0 && name.size() > 6) {
            rule.match.query.emplace_back(name.substr(6), value);
            continue;
        }
        if (name == "retry-after") {
            rule.action.retryAfter = value;
            continue;
        }
        if (name == "times" && value == "all") {
            rule.times = -1;
            continue;
        }
        const auto number = count(value);
        if (!number) {
            error = "valor inválido em " + field;
            return std::nullopt;
        }
        if (name == "range-start")
            rule.match.rangeStart = *number;
        else if (name == "skip")
            rule.skip = static_cast<int>(*number);
        else if (name == "times")
            rule.times = static_cast<int>(*number);
        else if (name == "status" && *number >= 100 && *number <= 599)
            rule.action.status = static_cast<int>(*number);
        else if (name == "cut")
            rule.action.bodyFaults.cutAfterBytes = *number;
        else if (name == "stall")
            rule.action.bodyFaults.stallAfterBytes = *number;
        else if (name == "rate" && *number > 0)
            rule.action.bodyFaults.bytesPerSecond = *number;
        else if (name == "latency-ms")
            rule.action.latency = std::chrono::milliseconds(*number);
        else {
            error = "campo desconhecido ou fora do intervalo: " + field;
            return std::nullopt;
        }
    }
    if (!rule.action.changesAnswer() && rule.action.latency.count() == 0) {
        error = "a falha não faz nada: indique status, cut, stall, rate ou latency-ms";
        return std::nullopt;
    }
    return rule;
}

}
