#include "StatusItems.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

namespace StatusItems {
namespace {

using Json = nlohmann::json;

// Seconds between 1970-01-01 and 2001-01-01 UTC.
constexpr double referenceDateOffset = 978307200;

Json storedOrNull(const Json &entry, const char *key)
{
    const auto found = entry.find(key);
    return found == entry.end() ? Json() : *found;
}

void copyWhenNonEmptyText(const Json &entry, const char *key, Json &item, const char *itemKey)
{
    const auto found = entry.find(key);
    if (found != entry.end() && found->is_string() && !found->get_ref<const std::string &>().empty())
        item[itemKey] = *found;
}

} // namespace

std::string progressText(const Json &progress)
{
    double value = progress.is_number() ? progress.get<double>() : 0;
    // The application writes 0...1; anything else is shown at the nearest end.
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, 0.0, 1.0);
    return std::to_string(static_cast<long long>(std::round(value * 100))) + "%";
}

std::optional<std::string> formatHistoryDate(const Json &date)
{
    if (!date.is_number())
        return std::nullopt;
    const double unixSeconds = std::floor(date.get<double>() + referenceDateOffset);
    // Years 1 to 9999 only; the check comes before any conversion to an integer.
    if (!(unixSeconds >= -62135596800.0 && unixSeconds <= 253402300799.0))
        return std::nullopt;
    const auto seconds = static_cast<time_t>(unixSeconds);
    std::tm local {};
    if (localtime_r(&seconds, &local) == nullptr)
        return std::nullopt;
    char text[64];
    if (std::strftime(text, sizeof(text), "%d/%m/%Y %H:%M", &local) == 0)
        return std::nullopt;
    return std::string(text);
}

Json statusItem(const Json &entry)
{
    Json item{{"pedido", storedOrNull(entry, "id")},
              {"titulo", storedOrNull(entry, "title")},
              {"status", storedOrNull(entry, "status")},
              {"progresso", progressText(storedOrNull(entry, "progress"))},
              {"formato", storedOrNull(entry, "format")},
              {"origem", storedOrNull(entry, "source")},
              {"atualizado", storedOrNull(entry, "updatedAt")}};
    copyWhenNonEmptyText(entry, "error", item, "erro");
    copyWhenNonEmptyText(entry, "localPath", item, "arquivo");
    return item;
}

Json historyItem(const Json &entry)
{
    const auto when = formatHistoryDate(storedOrNull(entry, "date"));
    Json item{{"nome", storedOrNull(entry, "name")},
              {"tipo", storedOrNull(entry, "typeRaw")},
              {"status", storedOrNull(entry, "statusRaw")},
              {"quando", when ? Json(*when) : Json()}};
    copyWhenNonEmptyText(entry, "localPath", item, "arquivo");
    copyWhenNonEmptyText(entry, "accountEmail", item, "conta");
    return item;
}

std::optional<std::string> historyTypeFilter(const std::string &tipo)
{
    static const std::map<std::string, std::string> table{{"envio_drive", "driveUpload"},
                                                          {"download_drive", "driveDownload"},
                                                          {"redes_sociais", "social:"}};
    const auto found = table.find(tipo);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

} // namespace StatusItems
