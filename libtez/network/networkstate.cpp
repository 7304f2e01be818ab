#include "networkstate.h"

using namespace Qt::StringLiterals;

QString NetworkState::describe() const
{
    const QString notListening = problem.isEmpty() ? u"not listening"_s
                                                   : u"not listening (%1)"_s.arg(problem);
    if (interfaceName.isEmpty())
        return problem.isEmpty() ? u"no interface chosen"_s : notListening;
    // A missing interface has no link either: both wait for the cable or the adapter.
    if (!exists || !linkUp)
        return u"%1: link down"_s.arg(interfaceName);
    if (address.isEmpty())
        return u"%1: no IPv4 address, waiting"_s.arg(interfaceName);
    if (isReachable())
        return u"%1: connected"_s.arg(interfaceName);
    return u"%1: %2"_s.arg(interfaceName, notListening);
}

NetworkState NetworkState::stopped(const QString &interfaceName)
{
    NetworkState state;
    state.interfaceName = interfaceName;
    state.problem = u"the network thread is not running"_s;
    // Nothing is known of the interface without the transport: not "link down", which
    // describe() would make of it.
    const QString text = u"not listening (%1)"_s.arg(state.problem);
    state.stateText = interfaceName.isEmpty() ? text : u"%1: %2"_s.arg(interfaceName, text);
    return state;
}
