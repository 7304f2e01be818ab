// The stand-in runtime's reader of its sources.json: any bytes, never a crash, and every
// accepted source within the limits the receivers rely on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sourceconfig.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto sources = NdiStandin::parseSourceConfig(
            QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!sources)
        return 0;
    for (const NdiStandin::SourceConfig &source : *sources) {
        if (source.name.isEmpty() || source.width < 1 || source.width > NdiStandin::kMaxSide
            || source.height < 1 || source.height > NdiStandin::kMaxSide
            || !(source.fps > 0.0) || source.fps > NdiStandin::kMaxFps)
            std::abort();
    }
    return 0;
}
