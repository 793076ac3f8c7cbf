import QtQuick
import QtQuick.Layouts

// The main window's icon rail: the mark, the five section buttons and the
// settings button at the foot. Selection and the transfers dot come from the
// window state; the rail only lays them out.
Rectangle {
    id: rail

    required property var windowState

    implicitWidth: 56
    color: KoviTheme.sidebarBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        KoviMark {
            objectName: "railMark"
            size: 34
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 24
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6

            RailButton {
                objectName: "railHome"
                icon: "house.fill"
                label: "Início"
                selected: rail.windowState.section === "Início"
                onActivated: rail.windowState.selectSection("Início")
            }
            RailButton {
                objectName: "railDrive"
                icon: "folder.fill"
                label: "Google Drive (Beta)"
                showsBeta: true
                selected: rail.windowState.isDriveSection
                onActivated: rail.windowState.showMyDrive()
            }
            RailButton {
                objectName: "railSocial"
                icon: "play.rectangle.on.rectangle.fill"
                label: "Redes sociais"
                selected: rail.windowState.isSocialSection
                onActivated: rail.windowState.showSocial()
            }
            RailButton {
                objectName: "railHistory"
                icon: "clock.arrow.circlepath"
                label: "Histórico"
                selected: rail.windowState.section === "Histórico"
                onActivated: rail.windowState.selectSection("Histórico")
            }
            RailButton {
                objectName: "railTransfers"
                icon: "arrow.up.arrow.down.circle"
                label: "Transferências"
                selected: rail.windowState.section === "Transferências"
                showsDot: rail.windowState.showsTransfersStatus
                dotColor: rail.windowState.hasFailedTransfer ? KoviTheme.danger : KoviTheme.accentLight
                onActivated: rail.windowState.selectSection("Transferências")
            }
        }

        Item { Layout.fillHeight: true }

        RailButton {
            objectName: "railSettings"
            icon: "gearshape.fill"
            label: "Configurações"
            selected: rail.windowState.section === "Configurações"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            onActivated: rail.windowState.selectSection("Configurações")
        }
    }
}
