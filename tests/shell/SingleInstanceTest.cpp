// One instance per user: the command-line check, the hand-over between two
// instances in this process, and two real launches of the application on a
// private session bus.
#include "shell/desktop/OpenUrlArgument.h"
#include "shell/desktop/SingleInstance.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kovi::test;

// Every case checks both halves of the answer: a link is present exactly when no error is
// expected, and the error text matches in full.
TEST(OpenUrlArgument, OnlyWholeLinksOfTheApplicationSchemeGoOn)
{
    // Both messages are compared word for word, so a change of wording in the application has to
    // be made here as well.
    const QString foreign = QStringLiteral("Endereço não suportado: o Kovi Radurevava só abre links kovidownloader://.");
    const QString malformed = QStringLiteral("O link kovidownloader:// não pôde ser lido: ele está malformado.");
    struct Case {
        QString text;
        QString error; // empty: accepted
    };
    // The scheme decides first: other addresses, plain paths, options and empty text are foreign,
    // while a link with the right scheme but a space, a line break or too great a length is
    // malformed. Upper and lower case in the scheme make no difference. The last case has 26 +
    // 40000 = 40026 characters and none that is forbidden, so its length alone gets it rejected.
    const std::vector<Case> cases{
        {QStringLiteral("kovidownloader://link?url=https%3A%2F%2Fdrive.google.com%2Ffile%2Fd%2F1PublicFileAbCdEf%2Fview"), {}},
        {QStringLiteral("KoviDownloader://Download?url=https%3A%2F%2Fyoutu.be%2Fx&format=mp3"), {}},
        {QStringLiteral("kovidownloader://qualquer/download?url=x"), {}}, // the intake decides its meaning
        {QStringLiteral("https://drive.google.com/file/d/abc"), foreign},
        {QStringLiteral("file:///etc/passwd"), foreign},
        {QStringLiteral("/home/ana/arquivo.pdf"), foreign},
        {QStringLiteral("--help"), foreign},
        {QString(), foreign},
        {QStringLiteral("kovidownloader://li nk?url=x"), malformed},
        {QStringLiteral("kovidownloader://link?url=a\nb"), malformed},
        {QStringLiteral("kovidownloader://link?url=") + QString(40000, QLatin1Char('a')), malformed},
    };
    for (const Case &c : cases) {
        const OpenUrlArgument::Checked checked = OpenUrlArgument::check(c.text);
        // Failure messages show 80 characters at most, which keeps the very long case readable.
        EXPECT_EQ(checked.url.has_value(), c.error.isEmpty()) << c.text.left(80).toStdString();
        EXPECT_EQ(checked.error, c.error) << c.text.left(80).toStdString();
    }
}

// All the instances live in this process, each on a bus connection with its own name, so the bus
// sees them as separate clients.
TEST(SingleInstance, ASecondInstanceHandsOverAndOnlyValidLinksArrive)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    {
        SingleInstance first(bus.connect(QStringLiteral("first-instance")));
        ASSERT_EQ(first.claimOrHandOff({}), SingleInstance::Outcome::primary);
        QList<QUrl> received;
        int activations = 0;
        QObject::connect(&first, &SingleInstance::urlReceived, [&](const QUrl &url) { received << url; });
        QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

        SingleInstance second(bus.connect(QStringLiteral("second-instance")));
        const QString link = QStringLiteral("kovidownloader://link?url=https%3A%2F%2Fdrive.google.com%2Ffile%2Fd%2F1PublicFileAbCdEf%2Fview");
        // A mixed list is not rejected as a whole: the foreign address is dropped, the good link
        // goes through, and the outcome is still a hand-over.
        EXPECT_EQ(second.claimOrHandOff({link, QStringLiteral("https://evil.example/x")}),
                  SingleInstance::Outcome::handedOff);
        // Read with no wait in between, so the link and the activation must have arrived by the
        // time claimOrHandOff returns.
        EXPECT_EQ(received, (QList<QUrl>{QUrl(link)}));
        EXPECT_EQ(activations, 1);

        SingleInstance third(bus.connect(QStringLiteral("third-instance")));
        // A launch without links still asks for activation: the activations go from 1 to 2 while
        // the links stay at 1.
        EXPECT_EQ(third.claimOrHandOff({}), SingleInstance::Outcome::handedOff);
        EXPECT_EQ(received.size(), 1);
        EXPECT_EQ(activations, 2);
    }
    // The first instance has gone: the next launch becomes the instance.
    SingleInstance next(bus.connect(QStringLiteral("next-instance")));
    // The connection named "first-instance" is still open here, so it is the destruction of
    // `first` at the end of the block that has to free the service name.
    EXPECT_EQ(next.claimOrHandOff({}), SingleInstance::Outcome::primary);
    // Qt keeps named connections in a table for the whole process, so they stay until they are
    // removed by name.
    for (const char *name : {"first-instance", "second-instance", "third-instance", "next-instance"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

namespace {

// Global because a Qt message handler is a plain function pointer and cannot capture a test's
// variables.
QStringList g_shellLog;

// Keeps the messages of the lifecycle category and drops all others while it is installed, so a
// test can count the lines exactly.
void keepShellLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("com.brenvald.KoviRadurevava.lifecycle"))
        g_shellLog << message;
}

}

// A launch that gives up waiting leaves the bus before the running instance
// reads whose its call was: that is logged as what it is, not as another user.
TEST(SingleInstance, ACallerThatLeftBeforeItsUserWasReadIsLoggedAsGone)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    {
        SingleInstance first(bus.connect(QStringLiteral("staying-instance")));
        ASSERT_EQ(first.claimOrHandOff({}), SingleInstance::Outcome::primary);
        int activations = 0;
        QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
        // Cleared and hooked up only after the claim, so that nothing logged while claiming counts
        // as a result.
        g_shellLog.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepShellLog);

        // This thread does not run its event loop while the caller waits, so the
        // call is taken only after the caller has given up and left the bus.
        QProcess caller;
        // Makes "--session" in the gdbus call mean the private bus instead of the user's own.
        caller.setProcessEnvironment(bus.environment());
        // A separate program is used because the caller has to drop off the bus by itself; it
        // gives up after one second.
        caller.start(QStringLiteral("gdbus"),
                     {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("1"),
                      QStringLiteral("--dest"), SingleInstance::serviceName, QStringLiteral("--object-path"),
                      SingleInstance::objectPath, QStringLiteral("--method"),
                      QStringLiteral("org.freedesktop.Application.Activate"), QStringLiteral("@a{sv} {}")});
        ASSERT_TRUE(caller.waitForFinished(30000));
        // This is the premise of the test: exit code 0 would mean that the call was answered in
        // time and the caller had not left early.
        EXPECT_NE(caller.exitCode(), 0) << "the caller was answered before it left";
        // Waiting here runs the event loop, so the call that was left queued is handled now, with
        // its sender already gone.
        const bool logged = waitUntil([] { return !g_shellLog.isEmpty(); }, 10000);
        // Put back before the next assertion, because a failing ASSERT returns from the test at
        // once and would leave the handler installed.
        qInstallMessageHandler(previous);
        ASSERT_TRUE(logged);
        // A caller whose user could not be read is not obeyed: its request raises nothing.
        EXPECT_EQ(activations, 0);
        ASSERT_EQ(g_shellLog.size(), 1) << g_shellLog.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(g_shellLog.first().contains(QStringLiteral("left the bus"))) << g_shellLog.first().toStdString();
        EXPECT_FALSE(g_shellLog.first().contains(QStringLiteral("another user"))) << g_shellLog.first().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("staying-instance"));
}

namespace {

QString appExecutable()
{
    return QString::fromStdString(kovi::test::builtProgram("kovi-radurevava"));
}

// A launch of the real application on the private bus, with folders of its own.
class AppProcess {
public:
    AppProcess(const PrivateSessionBus &bus, const QTemporaryDir &home)
    {
        QProcessEnvironment environment = bus.environment();
        // Without the XDG variables the configuration, data and cache folders fall back to places
        // under HOME, so a launch leaves the real user's files alone. The runtime folder has no
        // such fallback and is set again below.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        // The system bus also points to the private one, so the application does not reach the
        // services of the machine.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A leak report at exit would change the exit code, and the test compares exit codes.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // The test follows the application through its log, so info messages have to be switched
        // on.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.brenvald.KoviRadurevava.*.info=true"));
        m_process.setProcessEnvironment(environment);
    }
    // Ends an application that is still running when a failed assertion leaves the test early, and
    // waits so that the QProcess is not destroyed with a live child.
    ~AppProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }
    // Reading empties the process's buffer, so each piece is added to what came before and the
    // whole output so far is returned.
    QByteArray &errors()
    {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }
    // Counts from the start of the process, not since the last call: a second raise of the window
    // gives 2.
    int count(const QByteArray &text) { return int(errors().count(text)); }

private:
    QProcess m_process;
    QByteArray m_errors;
};

struct LaunchResult {
    // Stays at -1 when the launch did not finish, which matches none of the exit codes the test
    // expects.
    int exitCode = -1;
    QByteArray errors;
};

LaunchResult launchAndWait(AppProcess &launch, const QStringList &arguments)
{
    launch.process().start(appExecutable(), arguments);
    // Also false when the program could not be started. One that is still running is left to the
    // destructor of AppProcess.
    if (!launch.process().waitForFinished(60000))
        return {};
    return {launch.process().exitCode(), launch.errors()};
}

}

TEST(SingleInstance, RealLaunchesHandTheirLinkToTheRunningApplication)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    QTemporaryDir home;
    QDBusConnection observer = bus.connect(QStringLiteral("launch-observer"));

    AppProcess first(bus, home);
    first.process().start(appExecutable(), {});
    ASSERT_TRUE(first.process().waitForStarted());
    // Later launches wait for this line; started sooner, one of them could claim the name and
    // become the running instance itself.
    ASSERT_TRUE(waitUntil([&] { return first.count("First frame rendered") == 1; }, 120000))
        << first.errors().toStdString();
    EXPECT_TRUE(observer.interface()->isServiceRegistered(SingleInstance::serviceName));

    const QString link = QStringLiteral("kovidownloader://link?url=https%3A%2F%2Fdrive.google.com%2Ffile%2Fd%2F1PublicFileAbCdEf%2Fview");
    AppProcess second(bus, home);
    const LaunchResult handedOver = launchAndWait(second, {link});
    EXPECT_EQ(handedOver.exitCode, 0) << handedOver.errors.toStdString();
    // The second process may end before the first has logged the link, so this has to wait for the
    // line.
    ASSERT_TRUE(waitUntil([&] { return first.count("cloud link received for the link sheet") == 1; }, 30000))
        << first.errors().toStdString();
    // Checked without a wait, so the raise has to be in the log by the time the link is.
    EXPECT_EQ(first.count("main window raised"), 1);

    AppProcess plain(bus, home);
    EXPECT_EQ(launchAndWait(plain, {}).exitCode, 0);
    // The total is now 2: one raise from the link and one from this plain launch.
    ASSERT_TRUE(waitUntil([&] { return first.count("main window raised") == 2; }, 30000));

    AppProcess foreign(bus, home);
    const LaunchResult refused = launchAndWait(foreign, {QStringLiteral("https://drive.google.com/file/d/abc")});
    // A refused link ends with code 2 and a message on the launch's own error output, where a
    // hand-over ends with 0.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(QString::fromUtf8(refused.errors).contains(QStringLiteral("Endereço não suportado")))
        << refused.errors.toStdString();

    AppProcess malformed(bus, home);
    // QProcess passes each list element as one argument without a shell, so the space reaches the
    // application inside the link.
    const LaunchResult broken = launchAndWait(malformed, {QStringLiteral("kovidownloader://li nk?url=x")});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_TRUE(QString::fromUtf8(broken.errors).contains(QStringLiteral("malformado")));

    // Nothing more reached the running instance, and it leaves through the flush.
    waitUntil([] { return false; }, 300);
    // The totals are the same as before the two refused launches, which shows that neither passed
    // anything on.
    EXPECT_EQ(first.count("cloud link received for the link sheet"), 1);
    EXPECT_EQ(first.count("URL not handled"), 0);
    EXPECT_EQ(first.count("main window raised"), 2);
    ::kill(pid_t(first.process().processId()), SIGTERM);
    ASSERT_TRUE(first.process().waitForFinished(60000));
    // Unhandled, SIGTERM would kill the process and count as a crash exit; a normal exit shows
    // that the application caught the signal and shut down by itself.
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0) << first.errors().toStdString();
    EXPECT_EQ(first.count("quit flush finished"), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("launch-observer"));
}
