import QtQuick

// Stands for the accounts subsystem's notice that Google has not verified the
// application's sign-in project, until that notice is part of the build.
Text {
    text: "O Google ainda não verificou o projeto de login deste aplicativo. Autorize somente se você reconhece o Kovi Radurevava."
    font: KoviTheme.font12
    color: KoviTheme.textTertiary
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
}
