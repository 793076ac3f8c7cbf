// What the window benchmarks measure, one way for all of them: frame intervals
// and main-thread stalls of a Qt Quick window while a tick changes what it shows,
// and the same for the floor every Qt Quick window pays (an empty window whose one
// text changes as often).
//
// A stall is the longest gap between two turns of a zero-interval timer on the
// main thread (bindings, delegate creation, layout, the scene graph's sync and,
// with the basic render loop, the rendering).
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace benchframes {

struct Timings {
    int frames = 0;
    double medianFrameMs = 0;
    double maxFrameMs = 0;
    double maxStallMs = 0;
    double p999StallMs = 0;
};

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

inline void runFor(int milliseconds)
{
    QEventLoop settle;
    QTimer::singleShot(milliseconds, &settle, &QEventLoop::quit);
    settle.exec();
}

// Lets the window settle for a second, then calls `tick` every `tickMs` for
// `seconds`, asking for a frame after each (offscreen windows draw only when asked).
inline Timings measure(QQuickWindow &window, int seconds, int tickMs, const std::function<void()> &tick)
{
    runFor(1000);
    std::vector<double> frameGaps;
    std::vector<double> stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 lastFrame = -1;
    auto frames = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastFrame >= 0)
            frameGaps.push_back(double(now - lastFrame) / 1e6);
        lastFrame = now;
    });
    QTimer ticker;
    ticker.setInterval(tickMs);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        tick();
        window.requestUpdate();
    });
    qint64 lastTurn = clock.nsecsElapsed();
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        stalls.push_back(double(now - lastTurn) / 1e6);
        lastTurn = now;
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    ticker.start();
    heartbeat.start();
    loop.exec();
    QObject::disconnect(frames);
    Timings result;
    result.frames = int(frameGaps.size()) + 1;
    result.medianFrameMs = percentile(frameGaps, 0.5);
    result.maxFrameMs = frameGaps.empty() ? 0 : *std::max_element(frameGaps.begin(), frameGaps.end());
    result.maxStallMs = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
    result.p999StallMs = percentile(stalls, 0.999);
    return result;
}

// The floor: an empty window of `size` whose one text changes at every tick.
inline Timings measureEmptyWindow(QQmlEngine &engine, QSize size, int seconds, int tickMs)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nText { color: \"white\"; font.pixelSize: 12 }", QUrl());
    std::unique_ptr<QObject> text(component.create());
    QQuickWindow bare;
    if (auto *item = qobject_cast<QQuickItem *>(text.get()))
        item->setParentItem(bare.contentItem());
    bare.resize(size);
    bare.show();
    int counter = 0;
    return measure(bare, seconds, tickMs, [&] {
        if (text)
            text->setProperty("text", QString::number(++counter));
    });
}

inline void printHeader()
{
    std::printf("%-34s %7s %10s %10s %10s %10s\n", "row", "frames", "median ms", "max ms", "p99.9 stall",
                "max stall");
}

inline void printRow(const char *name, const Timings &t)
{
    std::printf("%-34s %7d %10.2f %10.2f %10.2f %10.2f\n", name, t.frames, t.medianFrameMs, t.maxFrameMs,
                t.p999StallMs, t.maxStallMs);
}

} // namespace benchframes
