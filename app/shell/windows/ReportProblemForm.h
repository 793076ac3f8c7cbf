#pragma once

#include "settings/reports/ProblemReport.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class CrashReporter;

// The state and rules of the "Reportar problema" form: the description and the
// reply address as typed, whether the technical report goes along and is shown,
// and the thanks that replace the form once sent. Each window makes its own form,
// so a window that opens anew starts empty; a new draft handed to the problem-
// report centre while it is open resets it (the address stays). The parts it
// reads (transfer queues, reporter, network state) are installed once by the
// application; a form made before that sends nothing and lists no transfers.
// Main thread only.
class ReportProblemForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(bool includeTechnicalData READ includeTechnicalData WRITE setIncludeTechnicalData NOTIFY changed)
    Q_PROPERTY(bool showTechnicalPreview READ showTechnicalPreview WRITE setShowTechnicalPreview NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool showsEmailWarning READ showsEmailWarning NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString technicalPreview READ technicalPreview NOTIFY changed)
    Q_PROPERTY(QString thanksMessage READ thanksMessage NOTIFY changed)

public:
    struct Services {
        std::function<QList<ProblemReportTransfer>()> recentTransfers;
        CrashReporter *reporter = nullptr;
        std::function<bool()> isConnected;
        std::function<ProblemReport::Environment()> environment;
        std::function<QDateTime()> now;
    };
    // The application's parts, used by every form made afterwards.
    static void install(Services services);

    explicit ReportProblemForm(QObject *parent = nullptr);

    QString message() const { return m_message; }
    QString email() const { return m_email; }
    bool includeTechnicalData() const { return m_includeTechnicalData; }
    bool showTechnicalPreview() const { return m_showTechnicalPreview; }
    bool sent() const { return m_sent; }
    void setMessage(const QString &message);
    void setEmail(const QString &email);
    void setIncludeTechnicalData(bool on);
    void setShowTechnicalPreview(bool on);

    bool canSend() const;
    bool showsEmailWarning() const;
    QString errorMessage() const;
    QString technicalPreview() const;
    QString thanksMessage() const;

    // Tests and previews: a draft and transfers in place of the centre's and the
    // queues'.
    void setPreview(std::optional<ProblemReportDraft> draft, std::optional<QList<ProblemReportTransfer>> transfers);

    // Hands the report over once and shows the thanks; does nothing while the
    // description is blank.
    Q_INVOKABLE void send();
    Q_INVOKABLE void resetForm();

    static bool isValidEmail(const QString &text);

Q_SIGNALS:
    void changed();
    // The form came on screen again for a new draft: the description takes the focus.
    void formShown();

private:
    ProblemReportDraft draftInForce() const;
    QList<ProblemReportTransfer> transfersInForce() const;
    ProblemReport::Environment environment() const;
    QDateTime now() const;

    QString m_message;
    QString m_email;
    bool m_includeTechnicalData = true;
    bool m_showTechnicalPreview = false;
    bool m_sent = false;
    int m_seenRevision = 0;
    std::optional<ProblemReportDraft> m_previewDraft;
    std::optional<QList<ProblemReportTransfer>> m_previewTransfers;
};
