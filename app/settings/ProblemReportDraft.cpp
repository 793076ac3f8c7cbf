/*
 * Gives report origins and transfer kinds their fixed text values, and finds the transfer kind
 * that belongs to a given text.
 */
#include "settings/ProblemReportDraft.h"

QString ProblemReportTexts::rawValue(ProblemReportOrigin origin)
{
    switch (origin) {
    case ProblemReportOrigin::helpMenu:
        return QStringLiteral("menu_ajuda");
    case ProblemReportOrigin::settings:
        return QStringLiteral("ajustes");
    case ProblemReportOrigin::socialRow:
        return QStringLiteral("linha_redes_sociais");
    case ProblemReportOrigin::transfersRow:
        return QStringLiteral("linha_transferencias");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString ProblemReportTexts::rawValue(ProblemReportTransferKind kind)
{
    switch (kind) {
    case ProblemReportTransferKind::none:
        return QStringLiteral("nenhum");
    case ProblemReportTransferKind::social:
        return QStringLiteral("redes_sociais");
    case ProblemReportTransferKind::drive:
        return QStringLiteral("drive");
    case ProblemReportTransferKind::link:
        return QStringLiteral("link");
    case ProblemReportTransferKind::upload:
        return QStringLiteral("upload");
    }
    return {};
}

// Searches by way of rawValue, so the two directions cannot drift apart. The match is exact:
// "drive" gives the drive kind, "Drive" gives nothing, and "nenhum" gives the kind none, which is
// not the same as no result. A new kind must join this list to be found.
std::optional<ProblemReportTransferKind> ProblemReportTexts::transferKind(const QString &rawValue)
{
    for (const auto kind : {ProblemReportTransferKind::none, ProblemReportTransferKind::social,
                            ProblemReportTransferKind::drive, ProblemReportTransferKind::link,
                            ProblemReportTransferKind::upload}) {
        if (ProblemReportTexts::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}
