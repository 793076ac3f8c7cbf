#pragma once

#include "foundation/concurrency/WakeOnce.h"
#include "social/SocialMediaEngine.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace kovi::test {

// A media engine the test plays by hand: information and name runs answer at
// once from the test's functions (or wait for the test when those are empty);
// downloads always wait until the test finishes, fails or stops them. Every
// wait ends with a cancellation when the run's stop token is stopped, as the
// real runner's does.
class ScriptedSocialEngine final : public SocialMediaEngine {
public:
    struct Download {
        SocialDownloadItem item; // as the queue handed it (customOutputName included)
        std::function<void(const YtDlpProgress &)> onProgress;
        std::shared_ptr<Async::WakeOnce<YtDlpResult<QString>>> answer;
        std::shared_ptr<std::stop_callback<std::function<void()>>> onStop;
        bool stopped = false;
    };

    std::function<YtDlpResult<MediaInfo>(const QString &)> info = [](const QString &text) {
        return YtDlpResult<MediaInfo>(MediaInfo{QStringLiteral("Título de ") + text, {}, {}, {}, QStringLiteral("vid")});
    };
    // The probed name; an item's custom name when it has one, as yt-dlp prints it.
    std::function<std::optional<QString>(const SocialDownloadItem &)> probe = [](const SocialDownloadItem &item) {
        return std::optional<QString>(item.customOutputName.value_or(QStringLiteral("clip_abc.mp4")));
    };
    // Texts whose information run waits until it is stopped.
    std::function<bool(const QString &)> holdInfo;
    bool ytDlpAvailable = true;
    bool ffmpegAvailable = true;
    std::function<void()> onRepair;
    int infoRuns = 0;
    int repairs = 0;
    QList<std::shared_ptr<Download>> downloads;

    QCoro::Task<void> updateYtDlp() override { co_return; }

    QCoro::Task<YtDlpResult<MediaInfo>> fetchInfo(QString text, std::stop_token stop) override
    {
        ++infoRuns;
        if (holdInfo && holdInfo(text)) {
            // Held until the run is stopped: the item stays "fetching".
            auto held = std::make_shared<Async::WakeOnce<YtDlpResult<MediaInfo>>>();
            std::stop_callback<std::function<void()>> onStop(stop, [held] { held->wake(YtDlpError::cancelled()); });
            YtDlpResult<MediaInfo> result = co_await *held;
            co_return result;
        }
        co_return info(text);
    }

    QCoro::Task<std::optional<QString>> probeFileName(SocialDownloadItem item, std::stop_token) override
    {
        co_return probe(item);
    }

    QCoro::Task<YtDlpResult<QString>> download(SocialDownloadItem item,
                                               std::function<void(const YtDlpProgress &)> onProgress,
                                               std::stop_token stop) override
    {
        auto run = std::make_shared<Download>();
        run->item = item;
        run->onProgress = onProgress;
        run->answer = std::make_shared<Async::WakeOnce<YtDlpResult<QString>>>();
        std::weak_ptr<Download> weak = run;
        run->onStop = std::make_shared<std::stop_callback<std::function<void()>>>(stop, [weak] {
            if (auto held = weak.lock()) {
                held->stopped = true;
                held->answer->wake(YtDlpError::cancelled());
            }
        });
        downloads.append(run);
        std::shared_ptr<Async::WakeOnce<YtDlpResult<QString>>> answer = run->answer;
        YtDlpResult<QString> result = co_await *answer;
        co_return result;
    }

    bool isToolAvailable(const QString &tool) const override
    {
        return tool == QStringLiteral("yt-dlp") ? ytDlpAvailable : ffmpegAvailable;
    }

    QCoro::Task<void> diagnoseAndRepair() override
    {
        ++repairs;
        if (onRepair)
            onRepair();
        co_return;
    }

    void stopChildProcesses() override {}

    // The newest download of the item still waiting for its end.
    std::shared_ptr<Download> waiting(const QUuid &id) const
    {
        for (qsizetype i = downloads.size() - 1; i >= 0; --i) {
            if (downloads.at(i)->item.id == id && !downloads.at(i)->answer->isWoken())
                return downloads.at(i);
        }
        return nullptr;
    }

    int waitingCount() const
    {
        int count = 0;
        for (const auto &run : downloads)
            count += run->answer->isWoken() ? 0 : 1;
        return count;
    }

    // Writes the file the run was asked for (the custom name, else the probed
    // one) with `bytes` and ends the run with its path.
    QString finish(const QUuid &id, const QByteArray &bytes = "new")
    {
        const std::shared_ptr<Download> run = waiting(id);
        if (!run)
            return {};
        const QString name = run->item.customOutputName.value_or(probe(run->item).value_or(QStringLiteral("x.mp4")));
        const QString path = QDir(run->item.destinationPath).filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        file.close();
        run->answer->wake(path);
        return path;
    }

    void fail(const QUuid &id, const QString &message)
    {
        if (const std::shared_ptr<Download> run = waiting(id))
            run->answer->wake(YtDlpError::downloadFailed(message));
    }

    void progress(const QUuid &id, double percent)
    {
        if (const std::shared_ptr<Download> run = waiting(id)) {
            YtDlpProgress event;
            event.percent = percent;
            event.speed = QStringLiteral("1.0MiB/s");
            event.eta = QStringLiteral("00:05");
            run->onProgress(event);
        }
    }
};

}
