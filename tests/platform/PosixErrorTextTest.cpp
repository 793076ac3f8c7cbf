// System errors reach the user in Portuguese, never in the C library's English.
#include "platform/PlatformError.h"
#include "platform/PosixErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>

TEST(PosixErrorText, NoErrorNumberFallsBackToTheLibrarysEnglish)
{
    // In the C locale strerror() answers in English, the very text the checks below must not meet.
    std::setlocale(LC_MESSAGES, "C");
    // Walks 1 to 133 without skipping unassigned numbers: those too need a text that is neither
    // empty nor the library's.
    for (int number = 1; number < 134; ++number) {
        SCOPED_TRACE(number);
        const QString text = posixErrorText(number);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NE(text, QString::fromLocal8Bit(std::strerror(number)));
        EXPECT_NE(PlatformError::posix(number).description, QString::fromLocal8Bit(std::strerror(number)));
    }
}

TEST(PosixErrorText, TheErrorsFilesMeetHaveTheirOwnWords)
{
    struct Case {
        int number;
        const char *phrase;
    };
    // The last entry is a number without a phrase of its own, which shows the fallback: the number
    // itself is put in the text.
    const Case cases[] = {
        {ENAMETOOLONG, "nome de arquivo longo demais"},
        {ENOENT, "arquivo ou pasta não encontrado"},
        {EACCES, "permissão negada"},
        {ENOSPC, "não há espaço livre no disco"},
        {EROFS, "o disco é somente leitura"},
        {ELOOP, "há um link simbólico no caminho"},
        {EXDEV, "os itens estão em discos diferentes"},
        {9999, "erro do sistema 9999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(posixErrorText(c.number), QString::fromUtf8(c.phrase));
        // Alone, it is a sentence of its own.
        QString sentence = QString::fromUtf8(c.phrase);
        // Builds the expected sentence from the bare phrase: "permissão negada" becomes "Permissão
        // negada." with a capital and a full stop.
        sentence[0] = sentence[0].toUpper();
        EXPECT_EQ(PlatformError::posix(c.number).description, sentence + QLatin1Char('.'));
    }
    // A description the caller gives stays as given.
    EXPECT_EQ(PlatformError::posix(EIO, QStringLiteral("Falhou.")).description, QStringLiteral("Falhou."));
}
