#pragma once

#include <QString>

// Removes what must never leave the machine in a report the user pastes
// somewhere: credentials of every shape (tokens, keys, passwords, cookies,
// "Bearer" values) and the details of web addresses, which can be upload
// session URIs or signed download links that grant access by themselves. An
// address keeps its scheme and host ("https://host/…") so the report still says
// where a failure happened. File names and paths stay: the technical report
// exists to show them. The rules are the reporter's (TextRedaction::apply).
QString scrubReportSecrets(const QString &text);
