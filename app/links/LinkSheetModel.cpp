#include "links/LinkSheetModel.h"

#include "links/LinkRadurevava.h"

#include <QPointer>

#include <QCoro/QCoroTask>

LinkSheetModel::~LinkSheetModel()
{
    m_inspection.request_stop();
}

int LinkPreviewEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant LinkPreviewEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const LinkPreviewEntry &entry = m_entries.at(index.row());
    switch (role) {
    case FileIdRole:
        return entry.id();
    case Qt::DisplayRole:
    case NameRole:
        return entry.file.name;
    case RelativePathRole:
        return entry.relativePath;
    case DisplayPathRole:
        return entry.displayPath();
    case MimeTypeRole:
        return entry.file.mimeType;
    case SizeTextRole:
        return entry.file.formattedSize();
    case IconNameRole:
        return entry.file.iconName();
    case SelectedRole:
        return m_selection.contains(entry.id());
    default:
        return {};
    }
}

QHash<int, QByteArray> LinkPreviewEntryModel::roleNames() const
{
    return {{FileIdRole, "fileId"},           {NameRole, "name"},         {RelativePathRole, "relativePath"},
            {DisplayPathRole, "displayPath"}, {MimeTypeRole, "mimeType"}, {SizeTextRole, "sizeText"},
            {IconNameRole, "iconName"},       {SelectedRole, "selected"}};
}

void LinkPreviewEntryModel::setEntries(QList<LinkPreviewEntry> entries, const QSet<QString> &selection)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_selection = selection;
    endResetModel();
}

void LinkPreviewEntryModel::setSelection(const QSet<QString> &selection)
{
    const QSet<QString> before = m_selection;
    m_selection = selection;
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        const QString &id = m_entries.at(row).id();
        if (before.contains(id) != selection.contains(id)) {
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed, {SelectedRole});
        }
    }
}

namespace {

// Runs one inspection to its end; `model` is gone when the sheet went first.
QCoro::Task<void> inspectAndChoose(QPointer<LinkSheetModel> model, LinkRadurevava *radurevava, QString text,
                                   std::stop_token stop, std::function<void()> chooseAll)
{
    auto inspecting = radurevava->inspect(std::move(text), stop);
    co_await inspecting;
    if (!model || stop.stop_requested())
        co_return;
    chooseAll();
}

QCoro::Task<void> handOver(QPointer<LinkSheetModel> model, LinkRadurevava *radurevava, bool wholeLink,
                           QString destination, QSet<QString> selection, std::function<void(bool)> finished)
{
    bool handed = false;
    if (wholeLink) {
        auto handing = radurevava->download(std::move(destination));
        handed = co_await handing;
    } else {
        auto handing = radurevava->startDownload(std::move(destination), std::move(selection));
        handed = co_await handing;
    }
    if (model)
        finished(handed);
}

}

LinkSheetModel::LinkSheetModel(LinkRadurevava &radurevava, std::function<QString()> defaultDestination,
                               QObject *parent)
    : QObject(parent)
    , m_radurevava(radurevava)
    , m_defaultDestination(std::move(defaultDestination))
{
    for (auto signal : {&LinkRadurevava::isResolvingChanged, &LinkRadurevava::errorChanged,
                        &LinkRadurevava::listingWarningChanged})
        connect(&m_radurevava, signal, this, &LinkSheetModel::resolverChanged);
    connect(&m_radurevava, &LinkRadurevava::previewChanged, this, &LinkSheetModel::previewDidChange);
}

void LinkSheetModel::setLink(const QString &link)
{
    if (m_link == link)
        return;
    m_link = link;
    Q_EMIT linkChanged();
}

void LinkSheetModel::setDestination(const QString &destination)
{
    if (m_destination == destination)
        return;
    m_destination = destination;
    Q_EMIT destinationChanged();
}

bool LinkSheetModel::isResolving() const
{
    return m_radurevava.isResolving();
}

QString LinkSheetModel::error() const
{
    return m_radurevava.errorText();
}

QString LinkSheetModel::listingWarning() const
{
    return m_radurevava.listingWarningText();
}

bool LinkSheetModel::hasPreview() const
{
    return m_radurevava.hasPreview();
}

bool LinkSheetModel::previewIsFolder() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview && preview->kind == LinkPreview::Kind::folder;
}

QString LinkSheetModel::rootName() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview ? preview->root.name : QString();
}

QString LinkSheetModel::rootIconName() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    return preview->kind == LinkPreview::Kind::folder ? QStringLiteral("folder.fill") : preview->root.iconName();
}

QString LinkSheetModel::rootSource() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    return preview->root.sourceService.value_or(QStringLiteral("Drive"));
}

int LinkSheetModel::entryCount() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview ? static_cast<int>(preview->entries.size()) : 0;
}

QString LinkSheetModel::wholeSizeLabel() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    const bool partial = preview->kind == LinkPreview::Kind::folder && m_radurevava.listingWarning().has_value();
    return LinkPreview::selectedBytesLabel(preview->selectedBytes(std::nullopt, partial));
}

QString LinkSheetModel::selectedSizeLabel() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    return LinkPreview::selectedBytesLabel(preview->selectedBytes(m_selection, false));
}

void LinkSheetModel::present(const QString &initialLink)
{
    m_inspection.request_stop();
    m_radurevava.reset();
    setSelection({});
    if (m_defaultDestination)
        setDestination(m_defaultDestination());
    setLink(initialLink);
    startInspection();
}

void LinkSheetModel::dismiss()
{
    m_inspection.request_stop();
    m_radurevava.reset();
    setSelection({});
}

void LinkSheetModel::startInspection()
{
    const QString text = m_link.trimmed();
    if (text.isEmpty())
        return;
    m_inspection.request_stop();
    m_inspection = std::stop_source();
    QPointer<LinkSheetModel> self(this);
    inspectAndChoose(self, &m_radurevava, text, m_inspection.get_token(), [self] {
        if (self)
            self->selectAll();
    });
}

void LinkSheetModel::setSelected(const QString &fileId, bool selected)
{
    QSet<QString> selection = m_selection;
    if (selected)
        selection.insert(fileId);
    else
        selection.remove(fileId);
    setSelection(std::move(selection));
}

void LinkSheetModel::selectAll()
{
    QSet<QString> all;
    if (const std::optional<LinkPreview> &preview = m_radurevava.preview()) {
        for (const LinkPreviewEntry &entry : preview->entries)
            all.insert(entry.id());
    }
    setSelection(std::move(all));
}

void LinkSheetModel::clearSelection()
{
    setSelection({});
}

void LinkSheetModel::downloadSelection()
{
    runHandOver(!previewIsFolder());
}

void LinkSheetModel::downloadWholeFolder()
{
    runHandOver(true);
}

void LinkSheetModel::runHandOver(bool wholeLink)
{
    if (m_destination.isEmpty() || m_handingOver)
        return;
    m_handingOver = true;
    Q_EMIT isHandingOverChanged();
    QPointer<LinkSheetModel> self(this);
    handOver(self, &m_radurevava, wholeLink, m_destination, m_selection, [self](bool handed) {
        if (!self)
            return;
        self->m_handingOver = false;
        Q_EMIT self->isHandingOverChanged();
        if (handed) {
            self->m_radurevava.reset();
            self->setSelection({});
        }
        Q_EMIT self->handOverFinished(handed);
    });
}

void LinkSheetModel::previewDidChange()
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    m_entries.setEntries(preview ? preview->entries : QList<LinkPreviewEntry>(), m_selection);
    Q_EMIT previewChanged();
}

void LinkSheetModel::setSelection(QSet<QString> selection)
{
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    m_entries.setSelection(m_selection);
    Q_EMIT selectionChanged();
}
