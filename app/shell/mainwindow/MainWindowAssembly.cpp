#include "shell/mainwindow/MainWindowAssembly.h"

#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveAboutService.h"
#include "drive/DriveService.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "shell/mainwindow/MainWindowDrive.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ShellContext.h"

#include <optional>

struct MainWindowAssembly::Parts {
    std::unique_ptr<MainWindowDrive> drive;
    std::unique_ptr<MainWindowState> state;
    std::unique_ptr<ConflictSheetModel> conflictSheet;
    std::unique_ptr<BulkConflictSheetModel> bulkSheet;
};

MainWindowAssembly::MainWindowAssembly(const Services &services, ShellContext &context)
    : m_parts(std::make_unique<Parts>())
    , m_context(context)
{
    MainWindowServices windowServices;
    windowServices.signIn = services.signIn;
    windowServices.conflicts = services.conflicts;
    windowServices.defaults = services.defaults;
    // The transfer queues publish no activity yet: the status and the rail's
    // dot stay hidden until they do.
    if (services.drive && services.about) {
        m_parts->drive = std::make_unique<MainWindowDrive>(*services.drive, *services.about);
        m_parts->drive->fillServices(windowServices);
    }
    m_parts->state = std::make_unique<MainWindowState>(std::move(windowServices));
    if (m_parts->drive) {
        m_parts->drive->follow(*m_parts->state);
        MainWindowDrive *drive = m_parts->drive.get();
        SignInState *signIn = services.signIn;
        const bool load = services.loadsDriveOnAppear;
        auto reload = [drive, signIn, load, signedIn = std::make_shared<std::optional<bool>>()] {
            const bool now = signIn && signIn->isSignedIn();
            if (*signedIn == now)
                return;
            *signedIn = now;
            drive->loadDriveOnAppear(load, now);
        };
        if (signIn)
            QObject::connect(signIn, &SignInState::stateChanged, drive, reload);
        reload();
    }
    if (services.conflicts) {
        m_parts->conflictSheet = std::make_unique<ConflictSheetModel>(*services.conflicts);
        m_parts->bulkSheet = std::make_unique<BulkConflictSheetModel>(*services.conflicts);
    }
    ShellContext::MainWindowParts parts;
    parts.state = m_parts->state.get();
    parts.drive = m_parts->drive.get();
    parts.conflictSheet = m_parts->conflictSheet.get();
    parts.bulkConflictSheet = m_parts->bulkSheet.get();
    parts.driveService = services.drive;
    parts.driveAbout = services.about;
    context.setMainWindow(parts);
}

MainWindowAssembly::~MainWindowAssembly() { m_context.setMainWindow({}); }
