#pragma once

#include "fakes/FakeHttpServer.h"

#include <optional>
#include <string>

namespace fakes {

// A fault rule written as text, for kovi-fake-server's --fault option: fields
// separated by commas, each name=value.
//   aim:    method=GET  path=/drive/v3/files  query.alt=media  range-start=1048576
//   count:  skip=N (matching requests let through first)  times=N|all (default 1)
//   action: status=503  retry-after=7  cut=BYTES  stall=BYTES  rate=BYTES_PER_S
//           latency-ms=MS
// Example: "query.alt=media,range-start=3145728,cut=65536" cuts the part that
// starts at 3 MiB after 64 KiB, once.
std::optional<FaultRule> parseFaultRule(const std::string &text, std::string &error);

}
