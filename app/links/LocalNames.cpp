/*
 * Turns remote names into local file names that fit byte limits and do not clash within one set of
 * candidates. localFileName cleans a name through sanitizedFileName and may add an export
 * extension. assignUniqueLocalNames then compares preferred names by foldedKey and, on a clash,
 * has nameWithSuffix insert a hash of the item's stable id. Cuts are made between grapheme
 * clusters, so no character is split.
 */
#include "links/LocalNames.h"

#include "conflicts/FileNameRules.h"
#include "links/GoogleExportFormat.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

// Names with equal keys count as the same name: "Café", "CAFE" and "cafe" all give "cafe".
// Decomposing first turns an accent into a separate mark that can be dropped; the last step
// recomposes what remains, such as Hangul syllables.
QString foldedKey(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const char32_t code = decomposed[i].isHighSurrogate() && i + 1 < decomposed.size()
            ? QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1])
            : decomposed[i].unicode();
        const int width = code > 0xFFFF ? 2 : 1;
        if (QChar::category(code) != QChar::Mark_NonSpacing)
            stripped += decomposed.mid(i, width);
        // Skips the low half of a surrogate pair already handled.
        i += width - 1;
    }
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
}

namespace {

bool isForbidden(char32_t code)
{
    switch (code) {
    case U'/':
    case U'\\':
    case U'?':
    case U'%':
    case U'*':
    case U'|':
    case U'"':
    case U'<':
    case U'>':
    case U':':
    case U'\n':
    case U'\r':
    case U'\t':
        return true;
    default:
        break;
    }
    // Catches the invisible characters the list above does not name, such as zero-width joiners
    // and direction marks.
    const QChar::Category category = QChar::category(code);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString trimmedOf(const QString &text, const QString &characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin]))
        ++begin;
    // Testing against begin keeps a text made only of trimmed characters from running past it; the
    // result is then empty.
    while (end > begin && characters.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString leadingGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before `count` clusters, so all of it fits.
        if (next < 0)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

// Four bytes of the digest give eight hex digits. They depend on the id alone, so an item gets the
// same hash each time.
QString shortHash(const QString &stableID)
{
    return QString::fromLatin1(QCryptographicHash::hash(stableID.toUtf8(), QCryptographicHash::Sha256).left(4).toHex());
}

}

// Keeps whole clusters while they fit: "ação" within 4 bytes becomes "aç" (1 + 2), as "ã" would
// make 5. If even the first cluster is too big, the result is empty.
QString truncatedToUtf8Bytes(const QString &text, int maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype keep = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        const qsizetype clusterBytes = text.mid(previous, next - previous).toUtf8().size();
        if (bytes + clusterBytes > maxBytes)
            break;
        bytes += clusterBytes;
        keep = next;
        previous = next;
    }
    return text.left(keep);
}

// " Ata: 1/2? " becomes "Ata- 1-2-" and, once its ends are trimmed, "Ata- 1-2". Hyphen runs
// already in the remote name are collapsed too.
QString sanitizedFileName(const QString &remoteName, const QString &fallback)
{
    const QString trimmed = remoteName.trimmed();
    QString replaced;
    replaced.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        char32_t code = trimmed[i].unicode();
        int width = 1;
        if (trimmed[i].isHighSurrogate() && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(trimmed[i], trimmed[i + 1]);
            width = 2;
        }
        if (isForbidden(code))
            replaced += QLatin1Char('-');
        else
            replaced += trimmed.mid(i, width);
        i += width - 1;
    }
    static const QRegularExpression hyphenRun(QStringLiteral("-{2,}"));
    replaced.replace(hyphenRun, QStringLiteral("-"));
    // Also takes off leading dots, so ".config" becomes "config", and a name of only dots, spaces
    // and hyphens becomes empty and yields to the fallback.
    QString name = trimmedOf(replaced, QStringLiteral(" .-"));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = fallback;
    // Two limits, because a cluster can take many bytes: 180 clusters first, then the byte limit.
    name = leadingGraphemes(name, 180);
    return truncatedToUtf8Bytes(name, sanitizedNameMaxBytes);
}

QString localFileName(const DriveFile &file)
{
    QString name = sanitizedFileName(file.name, QStringLiteral("Arquivo"));
    // A share-link record of a Google document already names its export
    // ("Ata.docx"); only a Drive item the queue exports itself gets the extension.
    if (isGoogleNativeMimeType(file.mimeType) && !file.directDownloadURL)
        name += QLatin1Char('.') + googleExportFormat(file.mimeType).fileExtension;
    return name;
}

// The suffix goes before the extension, as in "foto (1a2b3c4d).jpg"; a directory's name is never
// split, so "v1.2" gets it at the end.
QString nameWithSuffix(const QString &name, const QString &suffix, bool isDirectory)
{
    QString stem = name;
    QString tail;
    if (!isDirectory) {
        const FileNameRules::NameParts parts = FileNameRules::splitExtension(name);
        if (parts.extension) {
            stem = parts.stem;
            tail = QLatin1Char('.') + *parts.extension;
        }
    }
    const QString added = QLatin1Char(' ') + suffix + tail;
    // Only the stem is shortened; suffix and extension stay whole, which keeps names that differ
    // only by suffix distinct.
    const int room = fileNameMaxBytes - static_cast<int>(added.toUtf8().size());
    return truncatedToUtf8Bytes(stem, std::max(1, room)) + added;
}

QHash<QString, QString> assignUniqueLocalNames(std::vector<LocalNameCandidate> candidates)
{
    struct Keyed {
        QString key;
        // Points into `candidates`, which must not grow or be reordered while `sorted` is in use.
        const LocalNameCandidate *candidate;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(candidates.size());
    for (const LocalNameCandidate &candidate : candidates)
        sorted.push_back({foldedKey(candidate.preferredName), &candidate});
    // Ordering by key and then id makes the result independent of the input order: among clashing
    // names, the lowest id comes first and is the first to claim the name.
    std::sort(sorted.begin(), sorted.end(), [](const Keyed &a, const Keyed &b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.candidate->stableID < b.candidate->stableID;
    });

    QSet<QString> taken;
    QHash<QString, QString> assigned;
    for (const Keyed &entry : sorted) {
        const LocalNameCandidate &candidate = *entry.candidate;
        QString chosen = candidate.preferredName;
        QString key = entry.key;
        if (taken.contains(key)) {
            const QString hash = shortHash(candidate.stableID);
            // A suffixed name can itself be taken, so later attempts number the hash, from
            // "(1a2b3c4d)" to "(1a2b3c4d-2)", until the key is free.
            for (qint64 attempt = 1;; ++attempt) {
                const QString suffix = attempt == 1 ? QStringLiteral("(%1)").arg(hash)
                                                    : QStringLiteral("(%1-%2)").arg(hash).arg(attempt);
                chosen = nameWithSuffix(candidate.preferredName, suffix, candidate.isDirectory);
                key = foldedKey(chosen);
                if (!taken.contains(key))
                    break;
            }
        }
        // The final key is recorded, suffix included, so a later candidate already bearing that
        // name is moved aside in turn.
        taken.insert(key);
        assigned.insert(candidate.stableID, chosen);
    }
    return assigned;
}
