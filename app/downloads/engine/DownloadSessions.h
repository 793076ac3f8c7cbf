#pragma once

#include "platform/http/HttpSession.h"

#include <QString>

// The settings both download sessions share: 24 connections per host (the
// highest preset cap, so the permits, not the pool, decide who goes next), a
// 300 s idle time-out, a 48 h total, and waiting for the network instead of
// failing at once while it is down. Every response head of a share link passes
// the link's own check (ShareLinkResponseCheck.h) before anything else.
HttpSessionConfig downloadSessionConfiguration(const QString &name);
