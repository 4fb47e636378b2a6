// The loader of the Windows Media Format runtime. The runtime is a platform library of Windows
// ("wmvcore.dll" in the system folder, entry point "WMCreateProfileManager"); Linux has nothing
// that answers its interfaces, so the loader reports it absent and the codec list works on its
// fixed PCM formats alone.
#include "formats/wma_audio_runtime.h"

namespace formatdesk {

CreateProfileManagerFn LoadWindowsMediaRuntime() { return nullptr; }

}  // namespace formatdesk
