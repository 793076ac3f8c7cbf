#pragma once

#include <QObject>

#include <memory>

namespace kovi::test {

// How often `signal` of `sender` fired since this call.
template <typename Sender, typename Signal>
std::shared_ptr<int> countEmissions(Sender *sender, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, sender, [count] { ++*count; });
    return count;
}

}
