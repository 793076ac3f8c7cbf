// Rules every view of the module keeps, checked on the sources so that a view
// added later is held to them without a test of its own.
//
// Names, paths and e-mails come from outside (Drive, share links, the account,
// the file system) and may hold anything, markup included: a folder called
// "/x/<b>Pasta</b>" must read as exactly that. So every Text of the views that
// shows such a value is plain text and elides (or wraps) rather than running out
// of its place, and every tooltip is the window's shared one, kept plain.
//
// Activity shows through KoviSpinner alone: the style's BusyIndicator keeps a
// padding of its own and draws nothing at the sizes rows and buttons give it.
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The statements written directly inside each `Text { ... }` object of `source`
// (not those of nested objects or of bracketed expressions), with the object's line.
struct TextObject {
    int line;
    QStringList statements;
};

QList<TextObject> textObjects(const QString &source)
{
    QList<TextObject> found;
    static const QRegularExpression opening(QStringLiteral("(?<![\\w.])Text\\s*\\{"));
    for (auto it = opening.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        TextObject object{static_cast<int>(source.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1, {}};
        int depth = 0;
        QString current;
        for (qsizetype at = match.capturedEnd(); at < source.size(); ++at) {
            const QChar c = source.at(at);
            if (c == QLatin1Char('{') || c == QLatin1Char('(') || c == QLatin1Char('['))
                ++depth;
            if (c == QLatin1Char('}') || c == QLatin1Char(')') || c == QLatin1Char(']')) {
                if (depth == 0)
                    break;
                --depth;
            }
            if (depth == 0 && (c == QLatin1Char('\n') || c == QLatin1Char(';'))) {
                object.statements.append(current.trimmed());
                current.clear();
            } else {
                current.append(c);
            }
        }
        object.statements.append(current.trimmed());
        found.append(object);
    }
    return found;
}

// A value from outside, by the name of what the text binds to: a name, a path,
// an e-mail, a folder, a destination or an account (flags such as isFolder and
// functions are not values).
bool showsOutsideValue(const QString &binding)
{
    static const QRegularExpression outside(QStringLiteral(
        "\\.(?!is[A-Z])\\w*(?:[nN]ame|[pP]ath|[eE]mail|[fF]older|[dD]estination\\w*|[aA]ccount)"
        "(?:Display\\w*|Text|Notice|Message|s)?\\b(?!\\s*\\()"));
    for (auto it = outside.globalMatch(binding); it.hasNext();) {
        const QString name = it.next().captured().mid(1);
        if (!name.contains(QLatin1String("IsFolder")))
            return true;
    }
    return false;
}

// Faults of one view's source: "<line>: <binding>" for each Text that shows an
// outside value as anything but plain text, or lets it run out of its place, and
// for each tooltip of the view's own: a view shows its tooltips through the
// window's shared one (ToolTip.text), which the engine setup keeps plain, while
// the style's tooltip reads its text as markup.
QStringList faultsOf(const QString &source)
{
    QStringList faults;
    static const QRegularExpression ownToolTip(QStringLiteral("(?<![\\w.])ToolTip\\s*\\{|\\bToolTip\\.toolTip\\b"));
    for (auto it = ownToolTip.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        faults.append(QStringLiteral("%1: %2 (show tooltips through ToolTip.text, the window's plain one)")
                          .arg(source.left(match.capturedStart()).count(QLatin1Char('\n')) + 1)
                          .arg(match.captured()));
    }
    for (const TextObject &object : textObjects(source)) {
        QString binding;
        bool plain = false;
        bool fits = false;
        for (const QString &statement : object.statements) {
            if (statement.startsWith(QLatin1String("text:")) && binding.isEmpty())
                binding = statement.mid(5).trimmed();
            if (statement.contains(QRegularExpression(QStringLiteral("^textFormat:\\s*Text\\.PlainText$"))))
                plain = true;
            if (statement.startsWith(QLatin1String("elide:")) || statement.startsWith(QLatin1String("wrapMode:")))
                fits = true;
        }
        if (!binding.isEmpty() && showsOutsideValue(binding) && !(plain && fits))
            faults.append(QStringLiteral("%1: %2 (set textFormat: Text.PlainText and an elide or wrapMode)")
                              .arg(object.line)
                              .arg(binding));
    }
    return faults;
}

// Every view's source by its path under app/.
QMap<QString, QString> moduleSources()
{
    QMap<QString, QString> sources;
    const QString root = qEnvironmentVariable("KOVI_SOURCE_DIR") + QStringLiteral("/app");
    QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            sources.insert(path.mid(root.size() + 1), QString::fromUtf8(file.readAll()));
    }
    return sources;
}

}

TEST(QmlSourceRules, TheRuleFindsATextThatWouldShowMarkupOrRunOut)
{
    struct Case {
        const char *label;
        const char *source;
        bool fault;
    };
    const Case cases[] = {
        {"folder as rich text", "Text { text: prefs.shownDownloadFolder; elide: Text.ElideMiddle }", true},
        {"plain but unbounded", "Text {\n  text: row.fileName\n  textFormat: Text.PlainText\n}", true},
        {"plain and elided", "Text {\n  text: account.email\n  textFormat: Text.PlainText\n  elide: Text.ElideRight\n}",
         false},
        {"plain and wrapped", "Text { text: \"Destino: \" + row.destinationName; textFormat: Text.PlainText; "
                              "wrapMode: Text.Wrap }",
         false},
        {"a flag is no value", "Text { text: card.previewIsFolder ? \"Pasta\" : \"Arquivo\" }", false},
        {"a nested object's format does not count",
         "Text {\n  text: row.name\n  Item { textFormat: Text.PlainText; elide: Text.ElideRight }\n}", true},
        {"text fields are not texts", "TextField { text: form.email }", false},
        {"own words", "Text { text: \"Abrir pasta\" }", false},
        {"the window's tooltip with a path", "Item {\n  ToolTip.visible: hover.hovered\n  ToolTip.text: row.path\n}",
         false},
        {"a tooltip of the view's own", "Item {\n  ToolTip {\n    text: row.path\n  }\n}", true},
        {"a tooltip of its own, even plain", "ToolTip { contentItem: Text { text: tip.text; textFormat: Text.PlainText } }",
         true},
        {"the shared tooltip reshaped", "Item { Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = 0 }", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!faultsOf(QString::fromUtf8(c.source)).isEmpty(), c.fault) << c.label;
}

TEST(QmlSourceRules, EveryTextAndTooltipShowingANamePathOrEmailIsPlainAndFits)
{
    const QMap<QString, QString> views = moduleSources();
    EXPECT_GT(views.size(), 50);
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        for (const QString &fault : faultsOf(it.value()))
            ADD_FAILURE() << it.key().toStdString() << ":" << fault.toStdString();
    }
}

TEST(QmlSourceRules, ActivityShowsThroughTheOneSpinner)
{
    static const QRegularExpression busyIndicator(QStringLiteral("(?<![\\w.])BusyIndicator\\s*\\{"));
    const QMap<QString, QString> views = moduleSources();
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        EXPECT_FALSE(it.value().contains(busyIndicator))
            << it.key().toStdString() << " uses BusyIndicator: use KoviSpinner, which draws at any size";
    }
}
