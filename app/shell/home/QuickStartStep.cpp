#include "shell/home/QuickStartStep.h"

#include "foundation/AppFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

namespace QuickStartSteps {

namespace {

struct StepRow {
    QuickStartStep step;
    QString raw;
    QString title;
    QString description;
};

// One row per step, in display order.
const QList<StepRow> &table()
{
    static const QList<StepRow> rows{
        {QuickStartStep::chooseFolder, QStringLiteral("chooseFolder"), QStringLiteral("Escolher onde salvar"),
         QStringLiteral("O Kovi lembra a pasta nas próximas vezes.")},
        {QuickStartStep::firstDownload, QStringLiteral("firstDownload"), QStringLiteral("Baixar seu primeiro link"),
         QStringLiteral("Cole um link no campo acima e clique em Baixar.")},
        {QuickStartStep::openTransfers, QStringLiteral("openTransfers"),
         QStringLiteral("Acompanhar em Transferências"), QStringLiteral("Veja velocidade, pause e retome.")},
        {QuickStartStep::chromeExtension, QStringLiteral("chromeExtension"),
         QStringLiteral("Instalar a extensão do Chrome"), QStringLiteral("Opcional: baixe direto da página do Drive.")},
    };
    return rows;
}

const StepRow &rowOf(QuickStartStep step) { return table().at(static_cast<int>(step)); }

}

QString rawValue(QuickStartStep step) { return rowOf(step).raw; }

std::optional<QuickStartStep> fromRawValue(const QString &raw)
{
    for (const StepRow &row : table()) {
        if (row.raw == raw)
            return row.step;
    }
    return std::nullopt;
}

QString title(QuickStartStep step) { return rowOf(step).title; }

QString description(QuickStartStep step) { return rowOf(step).description; }

QList<QuickStartStep> steps(bool includeBrowserExtension)
{
    QList<QuickStartStep> list{QuickStartStep::chooseFolder, QuickStartStep::firstDownload,
                               QuickStartStep::openTransfers};
    if (includeBrowserExtension)
        list.append(QuickStartStep::chromeExtension);
    return list;
}

bool isCounted(QuickStartStep step) { return step != QuickStartStep::chromeExtension; }

bool isDone(QuickStartStep step, const UserDefaults &defaults)
{
    switch (step) {
    case QuickStartStep::chooseFolder:
        // The folder need not exist any more: the choice was made.
        return AppFolders::storedDownloadFolder(defaults).has_value();
    case QuickStartStep::firstDownload:
        return defaults.boolean(SettingKeys::quickStartFirstDownload).value_or(false);
    case QuickStartStep::openTransfers:
        return defaults.boolean(SettingKeys::quickStartOpenedTransfers).value_or(false);
    case QuickStartStep::chromeExtension:
        return defaults.boolean(SettingKeys::chromeExtensionInviteSeen).value_or(false);
    }
    return false;
}

bool shouldShowPanel(const UserDefaults &defaults)
{
    if (defaults.boolean(SettingKeys::quickStartDismissed).value_or(false))
        return false;
    for (QuickStartStep step : steps(false)) {
        if (!isDone(step, defaults))
            return true;
    }
    return false;
}

}
