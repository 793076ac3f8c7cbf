// The panel's row list as a view sees it: a view that only follows the model's
// signals (removals, moves, insertions, resets) must end with the model's rows
// after every change, and a change of order must not reset the list.
#include "TransferFixtures.h"

#include "transfers/SubFileListModel.h"
#include "transfers/TransferRowListModel.h"
#include "transfers/TransferRowsBuilder.h"

#include <gtest/gtest.h>

using namespace kovi::test;
using D = DownloadTask::State;

namespace {

// The ids a view holds, kept up to date from the model's signals alone; rows
// arriving are read from the model when their insertion ends, as a view does.
class ViewMirror {
public:
    explicit ViewMirror(TransferRowListModel &model) : m_model(model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] {
            ++resets;
            m_ids = idsOf(m_model);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
            removed += last - first + 1;
            m_ids.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            inserted += last - first + 1;
            for (int row = first; row <= last; ++row)
                m_ids.insert(row, idAt(row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
                             moved += last - first + 1;
                             const QStringList block = m_ids.mid(first, last - first + 1);
                             m_ids.remove(first, block.size());
                             const int at = destination > first ? destination - block.size() : destination;
                             for (int i = 0; i < block.size(); ++i)
                                 m_ids.insert(at + i, block.at(i));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &top, const QModelIndex &bottom) {
                             changed += bottom.row() - top.row() + 1;
                         });
        m_ids = idsOf(model);
    }

    static QStringList idsOf(const TransferRowListModel &model)
    {
        QStringList ids;
        for (const AnyTransferRow &row : model.rows())
            ids << row.id;
        return ids;
    }

    QStringList ids() const { return m_ids; }
    void resetCounts() { resets = removed = inserted = moved = changed = 0; }

    int resets = 0;
    int removed = 0;
    int inserted = 0;
    int moved = 0;
    int changed = 0;

private:
    QString idAt(int row) const
    {
        return m_model.data(m_model.index(row), TransferRowListModel::IdRole).toString();
    }

    TransferRowListModel &m_model;
    QStringList m_ids;
};

struct RowsFixture {
    FakeTransferSources sources;
    RecordingDesktop recorder;
    TransferRowsBuilder builder{sources, recorder.desktop()};
    QHash<QChar, DownloadTask> tasks;

    // One row per letter, in the letters' order; a letter keeps its task (and
    // so its id) across calls.
    QList<AnyTransferRow> rows(const QString &letters)
    {
        QList<AnyTransferRow> list;
        for (const QChar letter : letters) {
            if (!tasks.contains(letter))
                tasks.insert(letter, makeDownload(D::downloading, QString(letter)));
            list << builder.activeDownloadRow(tasks.value(letter));
        }
        return list;
    }

    QString id(QChar letter) const { return tasks.value(letter).id.toString(QUuid::WithoutBraces); }
};

}

TEST(TransferRowListModel, ChangesOfOrderMoveRowsAndTheViewEndsWithTheModelsRows)
{
    struct Case {
        const char *before;
        const char *after;
        int moves;   // rows moved
        int inserts; // rows inserted
        int removes; // rows removed
    };
    const Case cases[] = {
        {"abcdefgh", "bcdefgha", 1, 0, 0}, // the first download finished and sinks to the finished part
        {"abcdefgh", "habcdefg", 1, 0, 0}, // a waiting one is put first
        {"abcdefgh", "xabcdefgh", 0, 1, 0}, // a new one queued above the rest
        {"abcdefgh", "bcdefghx", 0, 1, 1}, // the first one cleared, a new one at the end
        {"abcdefgh", "acegbdfh", 3, 0, 0},
        {"abcdefgh", "hgfedcba", 7, 0, 0},
        {"abcdefgh", "xbydzf", 0, 3, 5},
        {"abcdefgh", "gcxa", 2, 1, 5},
        {"abcd", "abcd", 0, 0, 0},
    };
    for (const Case &c : cases) {
        RowsFixture f;
        TransferRowListModel model;
        model.setRows(f.rows(QString::fromLatin1(c.before)));
        ViewMirror view(model);
        const qint64 resets = model.resetCount();

        model.setRows(f.rows(QString::fromLatin1(c.after)));
        EXPECT_EQ(view.ids(), ViewMirror::idsOf(model)) << c.before << " -> " << c.after;
        EXPECT_EQ(model.resetCount(), resets) << c.before << " -> " << c.after;
        EXPECT_EQ(view.resets, 0) << c.before << " -> " << c.after;
        EXPECT_EQ(view.moved, c.moves) << c.before << " -> " << c.after;
        EXPECT_EQ(view.inserted, c.inserts) << c.before << " -> " << c.after;
        EXPECT_EQ(view.removed, c.removes) << c.before << " -> " << c.after;
        QStringList expected;
        for (const QChar letter : QString::fromLatin1(c.after))
            expected << f.id(letter);
        EXPECT_EQ(view.ids(), expected) << c.before << " -> " << c.after;
    }
}

TEST(TransferRowListModel, ManyRandomReorderingsKeepTheViewInStep)
{
    RowsFixture f;
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    TransferRowListModel model;
    model.setRows(f.rows(letters.left(20)));
    ViewMirror view(model);
    quint32 seed = 20261216;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        // Some of the letters, shuffled: rows leave, come back, move.
        QString pick;
        for (const QChar letter : letters) {
            if (next(3) != 0)
                pick.append(letter);
        }
        for (qsizetype i = pick.size() - 1; i > 0; --i)
            std::swap(pick[i], pick[next(quint32(i + 1))]);
        if (next(4) == 0)
            pick = pick.left(int(next(quint32(pick.size() + 1)))); // sometimes much shorter
        model.setRows(f.rows(pick));
        ASSERT_EQ(view.ids(), ViewMirror::idsOf(model)) << "round " << round << ": " << pick.toStdString();
    }
}

TEST(TransferRowListModel, RowsThatMoveAndChangeSayBothAndKeepTheirFileLists)
{
    RowsFixture f;
    DownloadTask folder = makeFolderDownload(D::downloading, "Fotos");
    folder.subFiles = {makeSubFile(SubFileProgress::Status::uploading, "1.jpg", 10, 100)};
    f.tasks.insert(QLatin1Char('F'), folder);
    TransferRowListModel model;
    model.setRows(f.rows(QStringLiteral("aFb")));
    auto *files = qobject_cast<SubFileListModel *>(
        model.data(model.index(1), TransferRowListModel::SubFilesRole).value<QObject *>());
    ASSERT_NE(files, nullptr);
    ViewMirror view(model);

    // The folder's file moves on while a new download is queued above it and
    // the first one leaves: its row moves, says it changed, and keeps its list.
    f.tasks[QLatin1Char('F')].subFiles[0].bytesReceived = 60;
    f.tasks[QLatin1Char('F')].progress = 0.6;
    model.setRows(f.rows(QStringLiteral("bxF")));
    EXPECT_EQ(view.ids(), ViewMirror::idsOf(model));
    EXPECT_EQ(view.resets, 0);
    EXPECT_EQ(view.changed, 1);
    EXPECT_EQ(model.data(model.index(2), TransferRowListModel::SubFilesRole).value<QObject *>(), files);
    EXPECT_EQ(files->files().first().bytesReceived, 60);
    EXPECT_DOUBLE_EQ(model.rows().at(2).progress, 0.6);

    // A list that keeps no row at all is one reset.
    model.setRows(f.rows(QStringLiteral("yz")));
    EXPECT_EQ(view.resets, 1);
    EXPECT_EQ(view.ids(), ViewMirror::idsOf(model));
}
