#pragma once

// The video runtime's C interface as libtez sees it. A build configured with an installed SDK
// (CMake option VENDREL_NDI_SDK) uses that SDK's own header and library; every other build
// uses our declarations of the subset libtez calls, implemented by the stand-in runtime in
// tools/ndi-standin. Private to the video folder: public headers hold handles as void *.

#if defined(VENDREL_HAVE_NDI_SDK)
#include <Processing.NDI.Lib.h>
#else
#include <ndi-standin/ndistandin.h>
#endif
