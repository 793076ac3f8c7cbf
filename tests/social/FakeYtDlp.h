#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kovi::test {

// A stand-in yt-dlp written in Python (as Debian's yt-dlp is): it tells its
// three runs apart by their options ("--dump-json" is info, "--print filename"
// a name probe, anything else a download), records each call's arguments and
// environment, and plays the next scripted answer of that kind: output written
// in chunks of raw bytes (so a line, or a character, can be cut between two
// writes), sleeps, an exit status, SIGTERM ignored, a grandchild that keeps the
// output pipes open. A download answer may also create files. Every pid it
// starts is appended to the pids file, so a test can look for survivors.
struct FakeAnswer {
    struct Chunk {
        int fd = 1;
        QByteArray bytes;
        double sleepBefore = 0;
    };
    std::vector<Chunk> chunks;
    int exitStatus = 0;
    double sleepAtEnd = 0;
    bool ignoreTerm = false;
    bool grandchildHoldsOutput = false;
    QStringList createFiles; // in its current folder, as yt-dlp's relative names, each with a few bytes

    FakeAnswer &out(const QByteArray &bytes, double sleepBefore = 0)
    {
        chunks.push_back({1, bytes, sleepBefore});
        return *this;
    }
    FakeAnswer &err(const QByteArray &bytes, double sleepBefore = 0)
    {
        chunks.push_back({2, bytes, sleepBefore});
        return *this;
    }
    FakeAnswer &exits(int status)
    {
        exitStatus = status;
        return *this;
    }
};

inline QByteArray fakeYtDlpProgram()
{
    return R"PY(#!/usr/bin/python3
import json, os, signal, sys, time, subprocess
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
mode = 'info' if '--dump-json' in args else ('probe' if 'filename' in args and '--print' in args else 'download')
if '--help' in args:
    sys.stdout.write(open(os.path.join(here, 'help.txt')).read() if os.path.exists(os.path.join(here, 'help.txt')) else '')
    sys.exit(0)
with open(os.environ.get('KOVI_FAKE_PIDS', os.path.join(here, 'pids')), 'a') as f:
    f.write('%d\n' % os.getpid())
counter = os.path.join(here, 'count-' + mode)
index = int(open(counter).read()) if os.path.exists(counter) else 0
open(counter, 'w').write(str(index + 1))
with open(os.path.join(here, 'calls.jsonl'), 'a') as f:
    f.write(json.dumps({'event': 'start', 'mode': mode, 'argv': args, 'env': dict(os.environ), 'cwd': os.getcwd(),
                        'time': time.time()}) + '\n')
answers = json.load(open(os.path.join(here, 'script.json'))).get(mode, [])
answer = answers[min(index, len(answers) - 1)] if answers else {}
if answer.get('ignoreTerm'):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if answer.get('grandchild'):
    child = subprocess.Popen(['/bin/sleep', '60'])
    with open(os.path.join(here, 'pids'), 'a') as f:
        f.write('%d\n' % child.pid)
for name in answer.get('createFiles', []):
    with open(name, 'wb') as f:
        f.write(b'media')
for chunk in answer.get('chunks', []):
    time.sleep(chunk.get('sleep', 0))
    data = bytes.fromhex(chunk['hex'])
    os.write(chunk['fd'], data)
time.sleep(answer.get('sleepAtEnd', 0))
with open(os.path.join(here, 'calls.jsonl'), 'a') as f:
    f.write(json.dumps({'event': 'end', 'mode': mode, 'time': time.time()}) + '\n')
sys.exit(answer.get('exit', 0))
)PY";
}

// Writes the stand-in and its script into `folder` (which then holds "yt-dlp").
class FakeYtDlp {
public:
    explicit FakeYtDlp(QString folder) : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
        QFile program(path());
        program.open(QIODevice::WriteOnly | QIODevice::Truncate);
        program.write(fakeYtDlpProgram());
        program.close();
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                               | QFileDevice::ExeOther);
        write();
    }

    QString path() const { return QDir(m_folder).filePath(QStringLiteral("yt-dlp")); }
    QString folder() const { return m_folder; }

    void setAnswers(const QString &mode, const std::vector<FakeAnswer> &answers)
    {
        QJsonArray list;
        for (const FakeAnswer &answer : answers) {
            QJsonArray chunks;
            for (const FakeAnswer::Chunk &chunk : answer.chunks)
                chunks.append(QJsonObject{{QStringLiteral("fd"), chunk.fd},
                                          {QStringLiteral("hex"), QString::fromLatin1(chunk.bytes.toHex())},
                                          {QStringLiteral("sleep"), chunk.sleepBefore}});
            list.append(QJsonObject{{QStringLiteral("chunks"), chunks},
                                    {QStringLiteral("exit"), answer.exitStatus},
                                    {QStringLiteral("sleepAtEnd"), answer.sleepAtEnd},
                                    {QStringLiteral("ignoreTerm"), answer.ignoreTerm},
                                    {QStringLiteral("grandchild"), answer.grandchildHoldsOutput},
                                    {QStringLiteral("createFiles"), QJsonArray::fromStringList(answer.createFiles)}});
        }
        m_script.insert(mode, list);
        write();
    }

    void setHelp(const QString &text)
    {
        QFile help(QDir(m_folder).filePath(QStringLiteral("help.txt")));
        help.open(QIODevice::WriteOnly | QIODevice::Truncate);
        help.write(text.toUtf8());
    }

    // Each call's record, in order: "event" (start or end), "mode", "argv", "env", "time".
    std::vector<QJsonObject> calls() const
    {
        std::vector<QJsonObject> records;
        QFile file(QDir(m_folder).filePath(QStringLiteral("calls.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return records;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                records.push_back(QJsonDocument::fromJson(line).object());
        }
        return records;
    }

    std::vector<QStringList> argumentsOf(const QString &mode) const
    {
        std::vector<QStringList> lists;
        for (const QJsonObject &call : calls()) {
            if (call.value(QStringLiteral("event")).toString() == QLatin1String("start")
                && call.value(QStringLiteral("mode")).toString() == mode) {
                QStringList arguments;
                for (const QJsonValue &value : call.value(QStringLiteral("argv")).toArray())
                    arguments.append(value.toString());
                lists.push_back(arguments);
            }
        }
        return lists;
    }

    QString pidsFile() const { return QDir(m_folder).filePath(QStringLiteral("pids")); }

private:
    void write()
    {
        QFile file(QDir(m_folder).filePath(QStringLiteral("script.json")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(m_script).toJson(QJsonDocument::Compact));
    }

    QString m_folder;
    QJsonObject m_script;
};

}
