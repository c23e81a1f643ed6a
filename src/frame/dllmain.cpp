// Windows entry point: the library has no load-time work besides the static
// initialisation of NAN, so every notification is simply acknowledged.
#if defined(_WIN32)
#include <windows.h>

BOOL APIENTRY DllMain(HMODULE, DWORD, LPVOID) { return TRUE; }
#endif
