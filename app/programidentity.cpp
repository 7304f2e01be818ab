/*
 * Gives Qt the log filter, version, name and organisation of the program, which other parts then
 * read back from QCoreApplication.
 */
#include "programidentity.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include "updatemanager.h"

using namespace Qt::StringLiterals;

// Must run before Settings is first created, since QSettings derives its default location from
// these names. In the filter the last matching rule wins, so the general "*.debug=false" has to
// come first.
void ProgramIdentity::apply()
{
    // Debug output only from the components a technician needs when something goes wrong live.
    QLoggingCategory::setFilterRules(u"*.debug=false\n"
                                     "libtez.peer.debug=true\n"
                                     "libtez.peer.tx.debug=false\n"
                                     "libtez.ndiinput.debug=true\n"
                                     "libtez.network.udp.debug=true\n"_s);

    QCoreApplication::setApplicationVersion(QString::fromLatin1(UpdateManager::kAppVersionString));
    QCoreApplication::setApplicationName(u"vendrel"_s);
    QCoreApplication::setOrganizationName(u"Brelo Systems"_s);
    QCoreApplication::setOrganizationDomain(u"brelo.example"_s);
}
