import QtQuick
import QtQuick.Layouts

// A page that shows every token and shared style of the theme, the logo and the
// symbol table at once, so that the look can be reviewed from one picture.
Rectangle {
    id: root

    readonly property var colourTokens: ["accent", "accentLight", "background", "sidebarBackground",
        "surface", "surfaceRaised", "border", "textPrimary", "textSecondary", "textTertiary",
        "success", "warning", "danger", "folder", "upload", "orange", "youTube", "tikTok",
        "signInBackground"]
    readonly property var gradientTokens: ["accentGradient", "markGradient", "instagramGradient"]
    readonly property var fontTokens: ["font32", "font26Semibold", "font22Black", "font18Semibold",
        "font13", "font13Medium", "font13Semibold", "font12", "font12Medium", "font12Semibold",
        "font11", "font11Medium", "font10", "font10Semibold", "font9Semibold", "font9Bold"]

    implicitWidth: 1180
    implicitHeight: content.implicitHeight + 48
    color: KoviTheme.background

    component SectionTitle: Text {
        font: KoviTheme.font18Semibold
        color: KoviTheme.textPrimary
        Layout.topMargin: 8
    }

    ColumnLayout {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 14

        RowLayout {
            spacing: 14
            KoviMark { size: 44 }
            KoviWordmark { implicitHeight: 38 }
            Item { Layout.fillWidth: true }
            Text {
                text: "Tema visual — galeria"
                font: KoviTheme.font13
                color: KoviTheme.textSecondary
            }
        }

        SectionTitle { text: "Cores" }
        GridLayout {
            columns: 5
            columnSpacing: 10
            rowSpacing: 10
            Repeater {
                model: root.colourTokens
                delegate: Rectangle {
                    id: swatch
                    required property string modelData
            function hexText(c: color): string {
                const twoDigits = v => ("0" + Math.round(v * 255).toString(16).toUpperCase()).slice(-2)
                return "#" + twoDigits(c.r) + twoDigits(c.g) + twoDigits(c.b) + (c.a < 1 ? " · " + Math.round(c.a * 100) + " %" : "")
            }
                    Layout.preferredWidth: 214
                    Layout.preferredHeight: 54
                    radius: 10
                    color: KoviTheme.surface
                    border.color: KoviTheme.border
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 10
                        Rectangle {
                            // A black backing makes the translucent tokens visible.
                            Layout.preferredWidth: 38
                            Layout.preferredHeight: 38
                            radius: 8
                            color: "#000000"
                            border.color: Qt.rgba(1, 1, 1, 0.25)
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 1
                                radius: 7
                                color: KoviTheme[swatch.modelData]
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Text { Layout.fillWidth: true; text: swatch.modelData; font: KoviTheme.font12Semibold; color: KoviTheme.textPrimary }
                            Text { Layout.fillWidth: true; text: swatch.hexText(KoviTheme[swatch.modelData]); font: KoviTheme.font11; color: KoviTheme.textSecondary }
                        }
                    }
                }
            }
        }

        SectionTitle { text: "Gradientes" }
        RowLayout {
            spacing: 14
            Repeater {
                model: root.gradientTokens
                delegate: ColumnLayout {
                    id: gradientSample
                    required property string modelData
                    spacing: 6
                    KoviGradientRect {
                        Layout.preferredWidth: 200
                        Layout.preferredHeight: 90
                        radius: 12
                        gradient: KoviTheme[gradientSample.modelData]
                    }
                    Text { text: gradientSample.modelData; font: KoviTheme.font12; color: KoviTheme.textSecondary }
                }
            }
        }

        SectionTitle { text: "Fontes" }
        GridLayout {
            columns: 2
            columnSpacing: 32
            rowSpacing: 4
            Repeater {
                model: root.fontTokens
                delegate: Text {
                    id: fontSample
                    required property string modelData
                    text: fontSample.modelData + " — Transferências ativas"
                    font: KoviTheme[fontSample.modelData]
                    color: KoviTheme.textPrimary
                }
            }
        }

        SectionTitle { text: "Botões" }
        GridLayout {
            columns: 4
            columnSpacing: 12
            rowSpacing: 10
            Layout.fillWidth: true
            KoviPrimaryButtonStyle { text: "Entrar com o Google"; implicitHeight: 46 }
            KoviPrimaryButtonStyle { text: "Pressionado"; implicitHeight: 46; down: true }
            KoviPrimaryButtonStyle { text: "Desativado"; implicitHeight: 46; enabled: false }
            KoviPrimaryButtonStyle { text: "Conectar"; implicitHeight: 32 }
            KoviSecondaryButtonStyle { text: "Baixar um link sem entrar"; implicitHeight: 42 }
            KoviSecondaryButtonStyle { text: "Pressionado"; implicitHeight: 42; down: true }
            KoviSecondaryButtonStyle { text: "Desativado"; implicitHeight: 42; enabled: false }
            KoviSecondaryButtonStyle { text: "Fechar"; implicitHeight: 32 }
        }

        SectionTitle { text: "Progresso" }
        GridLayout {
            columns: 2
            columnSpacing: 16
            rowSpacing: 8
            Layout.fillWidth: true
            Text { text: "sem progresso"; font: KoviTheme.font11; color: KoviTheme.textSecondary; Layout.preferredWidth: 150 }
            KoviProgressStyle { indeterminate: true; implicitHeight: 6 }
            Text { text: "download 35 %"; font: KoviTheme.font11; color: KoviTheme.textSecondary }
            KoviProgressStyle { value: 0.35; color: KoviTheme.accentLight; implicitHeight: 6 }
            Text { text: "envio 70 %"; font: KoviTheme.font11; color: KoviTheme.textSecondary }
            KoviProgressStyle { value: 0.7; color: KoviTheme.upload; implicitHeight: 6 }
            Text { text: "pausado 50 %, 3 pt"; font: KoviTheme.font11; color: KoviTheme.textSecondary }
            KoviProgressStyle { value: 0.5; color: KoviTheme.warning; implicitHeight: 3 }
            Text { text: "concluído 100 %"; font: KoviTheme.font11; color: KoviTheme.textSecondary }
            KoviProgressStyle { value: 1; color: KoviTheme.success; implicitHeight: 6 }
        }

        SectionTitle { text: "Logo e selo" }
        RowLayout {
            spacing: 24
            KoviMark { size: 34 }
            KoviMark { size: 44 }
            KoviMark { size: 60 }
            KoviMark { size: 128 }
            Rectangle {
                Layout.preferredWidth: 300
                Layout.preferredHeight: 128
                radius: 12
                color: KoviTheme.signInBackground
                border.color: KoviTheme.border
                KoviWordmark { anchors.centerIn: parent; implicitHeight: 90 }
            }
            ColumnLayout {
                spacing: 10
                KoviWordmark { implicitHeight: 38; mainColor: KoviTheme.accentLight; subColor: KoviTheme.textTertiary }
                RowLayout {
                    spacing: 6
                    Text { text: "Google Drive"; font: KoviTheme.font13Semibold; color: KoviTheme.textPrimary }
                    BetaBadge {}
                }
            }
        }

        SectionTitle { text: "Símbolos" }
        GridLayout {
            columns: 5
            columnSpacing: 8
            rowSpacing: 6
            Repeater {
                model: Object.keys(Symbols.glyphs)
                delegate: RowLayout {
                    id: symbolSample
                    required property string modelData
                    spacing: 6
                    Layout.preferredWidth: 216
                    KoviIcon { name: symbolSample.modelData; size: 16; color: KoviTheme.accentLight; Layout.preferredWidth: 20 }
                    Text {
                        text: symbolSample.modelData
                        font: KoviTheme.font10
                        color: KoviTheme.textSecondary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
