#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <stop_token>

class HttpSession;

// How the Drive client sends one request: the process's API session in the
// application, a counting or delaying wrapper in tools and tests. Awaited on the
// main thread and resumed there; a stop ends the request with a cancelled error.
using DriveTransport = std::function<QCoro::Task<HttpResult>(HttpRequest, std::stop_token)>;

// Requests sent through `session`, which must outlive every use.
DriveTransport sessionTransport(HttpSession &session);
