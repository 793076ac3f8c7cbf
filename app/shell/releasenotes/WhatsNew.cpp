#include "shell/releasenotes/WhatsNew.h"

#include "BuildConfig.h"

std::optional<WhatsNew> WhatsNew::current()
{
    WhatsNew notes;
    // The notes belong to this build: the version "Sobre" shows, and the one the
    // user is remembered to have seen.
    notes.version = QString::fromUtf8(BuildConfig::version);
    notes.title = QStringLiteral("O Kovi agora funciona com o Claude");
    notes.subtitle = QStringLiteral("Peça em português no Claude Code ou no Claude Desktop, e o Kovi faz o resto.");
    notes.features = {
        {QStringLiteral("arrow.down.to.line"), QStringLiteral("Baixa vídeos e áudios"),
         QStringLiteral("YouTube, Instagram, TikTok e X, em MP4 ou MP3.")},
        {QStringLiteral("clock"), QStringLiteral("Conta como foi cada download"),
         QStringLiteral("Status, histórico e onde ficou cada arquivo.")},
        {QStringLiteral("pause.fill"), QStringLiteral("Cuida da fila"),
         QStringLiteral("Vê o que está baixando, pausa, retoma e cancela.")},
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("Envia ao Google Drive"),
         QStringLiteral("Arquivos e pastas, direto do seu computador.")},
    };
    // The quotes belong to the texts: they are shown as typed requests.
    notes.examples = {QStringLiteral("\"Baixa este vídeo em MP3: [link]\""), QStringLiteral("\"O que falhou hoje?\""),
                      QStringLiteral("\"Envia a pasta Entrega ao Drive\"")};
    notes.privacy = QStringLiteral("Tudo acontece neste computador. Nada fica aberto na internet.");
    return notes;
}
