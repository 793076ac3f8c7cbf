#pragma once

#include <QString>

// What a system error number means, in the user's words: the system's texts are
// Portuguese, and the C library's own (strerror) would end a Portuguese sentence in
// English ("Não foi possível criar a pasta: File name too long."). A short phrase
// without a capital or a final full stop, to follow a colon; an error number the
// table does not know is named by its number. The one table every caller uses.
QString posixErrorText(int errnoValue);

// The same as a sentence of its own ("Nome de arquivo longo demais."), for a text
// shown alone.
QString posixErrorSentence(int errnoValue);
