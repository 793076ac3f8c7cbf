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
// Its texts are true of where the report goes: to the maker when a build sends
// reports, else into the reporter's outbox on this computer, which the thanks
// then offer to open (no reply address is asked for a report nobody receives).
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
    // Only an empty error hides its box; one of blanks is still what the user saw.
    Q_PROPERTY(bool showsErrorBox READ showsErrorBox NOTIFY changed)
    Q_PROPERTY(QString technicalPreview READ technicalPreview NOTIFY changed)
    Q_PROPERTY(bool reportsLeaveComputer READ reportsLeaveComputer CONSTANT)
    Q_PROPERTY(bool asksForEmail READ asksForEmail CONSTANT)
    Q_PROPERTY(QString headerText READ headerText CONSTANT)
    Q_PROPERTY(QString technicalTitle READ technicalTitle CONSTANT)
    Q_PROPERTY(QString previewToggleText READ previewToggleText NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel CONSTANT)
    Q_PROPERTY(QString sendSymbol READ sendSymbol CONSTANT)
    Q_PROPERTY(QString thanksTitle READ thanksTitle CONSTANT)
    Q_PROPERTY(QString thanksMessage READ thanksMessage NOTIFY changed)
    // The folder that holds a report kept on this computer; empty when reports leave it.
    Q_PROPERTY(QString reportsFolder READ reportsFolder CONSTANT)
    // Why the folder did not open; empty until a try failed.
    Q_PROPERTY(QString folderMessage READ folderMessage NOTIFY changed)
    Q_PROPERTY(QString saveFailureMessage READ saveFailureMessage NOTIFY changed)

public:
    struct Services {
        std::function<QList<ProblemReportTransfer>()> recentTransfers;
        CrashReporter *reporter = nullptr;
        std::function<bool()> isConnected;
        std::function<ProblemReport::Environment()> environment;
        std::function<QDateTime()> now;
        // True when a report leaves this computer for the maker; empty: it stays
        // in the reporter's outbox.
        std::function<bool()> reportsLeaveComputer;
        // Opens a folder in the file manager; false when nothing could be asked.
        std::function<bool(const QString &folder)> openFolder;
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
    bool showsErrorBox() const;
    QString technicalPreview() const;
    bool reportsLeaveComputer() const;
    bool asksForEmail() const { return reportsLeaveComputer(); }
    QString headerText() const;
    QString technicalTitle() const;
    QString previewToggleText() const;
    QString sendLabel() const;
    QString sendSymbol() const;
    QString thanksTitle() const;
    QString thanksMessage() const;
    QString reportsFolder() const;
    QString folderMessage() const { return m_folderMessage; }
    // Set when the report could not be kept: the form stays, with what was
    // written, so that nothing is thanked for that was not saved.
    QString saveFailureMessage() const { return m_saveFailureMessage; }

    // Tests and previews: a draft and transfers in place of the centre's and the
    // queues'.
    void setPreview(std::optional<ProblemReportDraft> draft, std::optional<QList<ProblemReportTransfer>> transfers);

    // Hands the report over once and shows the thanks; does nothing while the
    // description is blank or once the thanks show. When the report could not be
    // kept the form stays and says so.
    Q_INVOKABLE void send();
    Q_INVOKABLE void resetForm();
    // The thanks of a report kept here: the folder that holds it.
    Q_INVOKABLE void openReportsFolder();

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
    QString m_folderMessage;
    QString m_saveFailureMessage;
    int m_seenRevision = 0;
    std::optional<ProblemReportDraft> m_previewDraft;
    std::optional<QList<ProblemReportTransfer>> m_previewTransfers;
};
