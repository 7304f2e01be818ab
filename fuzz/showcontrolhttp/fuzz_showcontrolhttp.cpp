// Reads arbitrary bytes as every JSON body the show control's HTTP interface takes: each
// decoder must give a change or a reason, never crash, and keep what it accepts in range.

#include <QByteArrayView>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/showcontrol/requestbody.h"
#include "app/showcontrol/testpatterns.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto output = RequestBody::output(body);
    if (const OutputChange *change = std::get_if<OutputChange>(&output)) {
        check(!change->intensity || (*change->intensity >= 0.0 && *change->intensity <= 1.0));
        check(!change->test || TestPatterns::isName(*change->test));
        check(change->blackoutFadeSeconds >= 0.0
              && change->blackoutFadeSeconds <= OutputChange::kMaximumFadeSeconds);
    }
    const auto fixture = RequestBody::fixture(body, 1);
    if (const FixtureChange *change = std::get_if<FixtureChange>(&fixture))
        check(!change->test || TestPatterns::isName(*change->test));
    const auto identify = RequestBody::identify(body, 1);
    if (const FixtureChange *change = std::get_if<FixtureChange>(&identify))
        check(change->identifySeconds && std::isfinite(*change->identifySeconds)
              && *change->identifySeconds >= 0.0
              && *change->identifySeconds <= FixtureChange::kMaximumIdentifySeconds);
    (void)RequestBody::source(body);
    return 0;
}
